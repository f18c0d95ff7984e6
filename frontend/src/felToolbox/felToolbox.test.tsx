import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeDevice, type FakeDevice } from '../device/testing/fakeDevice';
import { inEnglish } from '../flash/testing/run';
import { FelToolboxPage } from '../pages/FelToolboxPage';
import { buildHexRows, type DisasmInstruction } from './hexDump';
import { appendLogEntry, memoryFileName, parseReadLength, type ToolboxLogEntry } from './useFelToolbox';

const bytes = (n: number) => Uint8Array.from({ length: n }, (_, i) => i);
const ins = (address: number, size: number, mnemonic: string, op_str = ''): DisasmInstruction => ({
  address,
  size,
  bytes: [],
  mnemonic,
  op_str,
});

describe('memory dump rows', () => {
  it('lines up a short last row with fillers when disassembly is off', () => {
    const rows = buildHexRows(bytes(20), 0x1000, 'off', []);
    expect(rows.map((r) => r.address)).toEqual([0x1000, 0x1010]);
    expect(rows[0].hex).toBe('00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F');
    expect(rows[1].hex).toBe(`10 11 12 13 ${Array(4).fill('  ').join(' ')}  ${Array(8).fill('  ').join(' ')}`);
    expect(rows[1].ascii).toBe('.'.repeat(16));
    expect(buildHexRows(Uint8Array.of(32, 33, 126, 127), 0, 'off', [])[0].ascii.slice(0, 4)).toBe('.!~.');
  });

  it('cuts rows at instructions and marks the gaps as unknown', () => {
    // The instruction at 4 starts inside an unknown 4-byte step and is not shown.
    const rows = buildHexRows(bytes(12), 0, 'arm', [ins(0, 2, 'nop'), ins(4, 2, 'hidden'), ins(6, 4, 'mov', 'r0, r1')]);
    expect(rows).toEqual([
      { address: 0, hex: '00 01      ', ascii: '..  ', disasm: 'nop' },
      { address: 2, hex: '02 03 04 05', ascii: '....', disasm: null },
      { address: 6, hex: '06 07 08 09', ascii: '....', disasm: 'mov r0, r1' },
      { address: 10, hex: '0A 0B      ', ascii: '....', disasm: null },
    ]);
    expect(buildHexRows(bytes(8), 0, 'x86', []).map((r) => r.disasm)).toEqual([null, null]);
  });
});

describe('toolbox inputs', () => {
  it.each([
    ['65536', 65536],
    ['0x10000', 65536],
    ['1', 1],
    ['65537', null],
    ['0', null],
    ['-1', null],
    ['abc', null],
  ])('read length %s gives %s', (text, length) => expect(parseReadLength(text)).toBe(length));

  it.each([
    ['0X1000', 'memory_0X1000.bin'],
    ['4096', 'memory_4096.bin'],
    ['0x40000000', 'memory_40000000.bin'],
  ])('address %s proposes %s', (text, name) => expect(memoryFileName(text)).toBe(name));

  it('keeps the newest 201 log entries', () => {
    let log: ToolboxLogEntry[] = [];
    for (let i = 0; i < 300; i++) log = appendLogEntry(log, { time: new Date(0), level: 'INFO', message: String(i) });
    expect(log).toHaveLength(201);
    expect(log[0].message).toBe('99');
  });
});

describe('toolbox page', () => {
  let device: FakeDevice;
  beforeAll(inEnglish);
  afterEach(() => {
    cleanup();
    device.uninstall();
    vi.useRealTimers();
  });

  const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
  const $$ = (selector: string) => [...document.querySelectorAll(selector)] as HTMLElement[];
  const click = (selector: string) => act(async () => void fireEvent.click($(selector)));
  const logLines = () => $$('.efex-log-entry').map((e) => `${e.querySelector('.log-level')!.textContent} ${e.querySelector('.log-msg')!.textContent}`);
  async function until(condition: () => boolean) {
    for (let i = 0; i < 200 && !condition(); i++) await act(() => vi.advanceTimersByTimeAsync(20));
    expect(condition()).toBe(true);
  }
  async function scanOne(mode: 'fel' | 'srv') {
    vi.useFakeTimers();
    device = installFakeDevice({ mode });
    render(<FelToolboxPage />);
    await click('.efex-scan-button');
    await until(() => !!$('.device-status') && $('.device-status').textContent !== 'Connecting');
  }

  it('selects the one board, reads memory and disassembles it', async () => {
    await scanOne('fel');
    expect($('.device-status').textContent).toBe('Ready');
    act(() => void fireEvent.change($$('.efex-field input')[1], { target: { value: '8' } }));
    await click('.efex-read-button');
    await until(() => $$('.hex-row').length === 1);
    expect($('.hex-bytes').textContent).toMatch(/^02 00 00 00 00 00 00 00 {2}/);

    device.shell.on('disassemble', () => ({ instructions: [ins(0, 4, 'andeq', 'r0, r0, r2')], error: null }));
    act(() => void fireEvent.change($('.efex-select'), { target: { value: 'arm' } }));
    await until(() => $$('.hex-row-disasm').length === 1);
    expect(device.shell.callsTo('disassemble')[0]).toEqual({ data: [2, 0, 0, 0, 0, 0, 0, 0], address: 0, arch: 'arm' });
    expect($$('.hex-disasm').map((e) => e.textContent)).toEqual(['andeq r0, r0, r2', '???']);
    expect(logLines()).toContain('[OKAY] Read success: 8 bytes');
  });

  it('refuses to work on a board in FES mode and names its mode', async () => {
    await scanOne('srv');
    expect($('.device-status').textContent).toBe('Unsupported');
    expect($('.efex-read-button').hasAttribute('disabled')).toBe(true);
    await click('.device-status');
    expect($('.popup').textContent).toContain('Current device mode is "DEVICE_MODE_SRV"');
  });

  it('shows a read time-out on the badge and drops the dump', async () => {
    await scanOne('fel');
    device.script.fault = (cmd) => {
      if (cmd === 'efex_fel_read') throw { code: -110, name: 'Timeout', message: 'Operation timeout' };
    };
    await click('.efex-read-button');
    await until(() => $('.device-status').textContent === 'Timeout');
    expect($('.efex-empty-hex')).not.toBeNull();
    expect(logLines().at(-1)).toMatch(/^\[ERRO\] Read failed: /);
  });
});
