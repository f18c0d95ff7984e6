import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceSession } from '../device/deviceSession';
import { installFakeDevice, VALID, type DeviceScript, type FakeDevice } from '../device/testing/fakeDevice';
import { BootFileMode, StorageType, type SysPartitionEntry } from '../formats';
import { downloadBoot, setDeviceNextMode } from './bootFiles';
import { initDRAM, transferTimeoutSecs } from './felStage';
import { FlashManager } from './flashManager';
import { IMAGE_PATH, partitionTable, serveImage, type ImageOptions } from './testing/flashImage';
import { FEL_BOARD, SRV_BOARD, finish, flashOptions, observe, inEnglish } from './testing/run';
import type { FlashOptions } from './types';

let device: FakeDevice;
beforeAll(inEnglish);
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  device?.uninstall();
});

async function flash(script: DeviceScript, image: ImageOptions = {}, options: FlashOptions = flashOptions()) {
  device = installFakeDevice(script);
  serveImage(device.shell, image);
  const manager = new FlashManager();
  const seen = observe(manager);
  const board = script.mode === 'srv' ? SRV_BOARD : FEL_BOARD;
  const error = await finish(manager.start(board, IMAGE_PATH, options)).then(
    () => null,
    (e: Error) => e.message,
  );
  return { seen, error, lines: seen.lines(), trace: device.trace() };
}

async function openSession(script: DeviceScript): Promise<DeviceSession> {
  device = installFakeDevice(script);
  const session = new DeviceSession();
  await session.open();
  return session;
}

describe('FEL stage', () => {
  it('polls DRAM for at most a minute and goes on to U-Boot', async () => {
    const { lines, trace, seen } = await flash({ dramPollsBeforeReady: 1000 });
    expect(trace.filter((l) => l.startsWith('efex_fel_read'))).toHaveLength(60);
    expect(lines).toContain('info: DRAM init completed after 60 attempts, 60000ms');
    expect(seen.progress.map((p) => p.stage)).toContain('DRAM initialization complete');
    expect(lines).toContain('info:   Param[31]: 0x00000000');
    expect(trace).toContain('efex_fel_exec 0x4a000000');
  });

  it('stops when the FES program reports a DRAM failure', async () => {
    const { error, trace } = await flash({ dramInitFlag: 1 });
    expect(error).toBe('DRAM initialization failed');
    expect(trace).not.toContain('efex_set_fel_timeout 10');
  });

  it.each([
    [{ code: -13, name: 'UsbTransfer', message: 'USB transfer failed' }, 'Flash failed, FES run failed, please check if firmware matches the chip'],
    [{ code: -11, name: 'UsbDeviceNotFound', message: 'Device not found' }, 'Flash failed, FES run failed, device not found'],
  ])('ends the DRAM poll on %o', async (rejection, message) => {
    const session = await openSession({});
    device.script.fault = (cmd) => {
      if (cmd === 'efex_fel_read') throw rejection;
    };
    await expect(finish(initDRAM(session, fesHeader(), {}))).rejects.toThrow(message);
  });

  it('warns about other poll failures and polls on', async () => {
    const session = await openSession({});
    let reads = 0;
    device.script.fault = (cmd) => {
      if (cmd === 'efex_fel_read' && reads++ === 0) throw { code: -21, name: 'InvalidResponse', message: 'Invalid response from device' };
    };
    const lines: string[] = [];
    const result = await finish(initDRAM(session, fesHeader(), { onLog: (_l, m) => lines.push(m) }));
    expect(result).toMatchObject({ success: true, dramInitFlag: 2, ret_addr: 0x7210 });
    expect(lines).toContain('DRAM init check #1 failed: EfexError[InvalidResponse] (-21): Invalid response from device');
    expect(lines).toContain('DRAM init check #2: init_flag=2, update_flag=0');
  });

  it.each([
    [200000, 3, 4],
    [100, 3, 3],
    [700000, 10, 11],
    [300000, 10, 10],
  ])('sends %i bytes under a FEL time-out of at least %i s: %i s', (length, floor, secs) => {
    expect(transferTimeoutSecs(length, floor)).toBe(secs);
  });

  it('writes SYS_CONFIG_BIN00 at run_addr + 3 MiB without DTB and board configuration', async () => {
    const { lines, trace } = await flash({}, { without: ['sunxi.fex', 'board.fex'] });
    expect(trace.filter((l) => l.startsWith('efex_fel_write 0x4a'))).toEqual([
      'efex_fel_write 0x4a000000 2048B',
      'efex_fel_write 0x4a300000 64B',
    ]);
    expect(lines).toContain('info: DTB not found in image, please check if firmware contains DTB_CONFIG000000 program');
    expect(lines).toContain('info: Board config program BOARD_CONFIG_BIN not found in image, skip downloading');
  });

  it('reconnects at the 25th and last try', async () => {
    const { error, lines } = await flash({ reconnectAfter: 24 });
    expect(error).toBeNull();
    expect(lines).toContain('info: Device not switched to FES mode yet (24/25), waiting 1 second before retry...');
  });
});

function fesHeader(): Uint8Array {
  const fes = new Uint8Array(64);
  fes.set(new TextEncoder().encode('eGON.BT0'), 4);
  new DataView(fes.buffer).setUint32(28, 0x7210, true);
  new DataView(fes.buffer).setUint32(32, 0x2000, true);
  return fes;
}

describe('FES stage', () => {
  it('fails at once on a valid partition-table answer with a non-zero status', async () => {
    const { error, lines, trace } = await flash({ mode: 'srv', verify: { 0x7f01: [VALID(5)] } });
    expect(error).toBe('MBR verification failed');
    expect(lines).toContain('error: MBR verification failed with status: 0x5');
    expect(trace.filter((l) => l === 'efex_fes_verify_status mbr')).toHaveLength(1);
    expect(trace.at(-2)).toBe('efex_set_fes_timeout 1');
  });

  it('tries the erase flag five times when the answers are not valid', async () => {
    const invalid = { flag: 0, fes_crc: 0, media_crc: 0 };
    const { error, lines } = await flash({ mode: 'srv', verify: { 0x7f04: Array(5).fill(invalid) } });
    expect(error).toBe('Failed to send erase flag');
    expect(lines.filter((l) => l === 'info: Erase flag verification status: 0x0')).toHaveLength(5);
    expect(lines).toContain('warn: Erase flag download completed but verification did not confirm success');
  });

  it.each([
    ['an image without storage type on SPI NOR', { storageType: null }, 3, 'Device is SPI NOR type, but firmware storage type is Auto, cannot flash'],
    ['a SPI NOR image on eMMC', { storageType: 3 }, 2, 'Firmware is SPI NOR type, but device storage type is eMMC, cannot flash'],
    ['an image without storage type on eMMC', { storageType: null }, 2, null],
    ['an image without sys_config on SPI NOR', { without: ['sys_config.fex'] }, 3, null],
  ] as Array<[string, ImageOptions, number, string | null]>)('checks storage: %s', async (_name, image, storageType, message) => {
    const { error, seen } = await flash({ mode: 'srv', storageType }, image, flashOptions('erase_only'));
    expect(error).toBe(message);
    expect(seen.popups).toEqual(message ? [{ type: 'error', title: 'Storage Type Mismatch', message }] : []);
  });

  it('goes on to the boot files when the selection plans nothing', async () => {
    const { lines, trace } = await flash({ mode: 'srv' }, {}, flashOptions('partition', { partitions: [] }));
    expect(lines).toContain('warn: No partitions to download');
    expect(trace.filter((l) => l.startsWith('download'))).toEqual([]);
    expect(trace).toContain('efex_fes_down boot0 96B');
  });

  it('takes a payload from RFSFAT16 first, then 12345678, then by file name', async () => {
    const image: ImageOptions = {
      without: ['env.fex'],
      extra: [
        { filename: 'other.fex', maintype: '12345678', subtype: 'BOOT_FEX00000000', data: new Uint8Array(7) },
        { filename: 'env.fex', maintype: 'XXXXXXXX', subtype: 'ENV', data: new Uint8Array(11) },
        { filename: 'env.bin', maintype: '12345678', subtype: 'ENV_FEX000000000', data: new Uint8Array(9) },
      ],
    };
    await flash({ mode: 'srv' }, image);
    const lengths = Object.fromEntries(
      device.shell.callsTo('download_partition').map((a) => {
        const info = a.partitionInfo as { partition: { name: string }; data_length: number };
        return [info.partition.name, info.data_length];
      }),
    );
    expect(lengths).toMatchObject({ boot: 300, env: 9 });
  });

  it.each([
    ['a partition named sysrecovery', 2, ['sysrecovery'], 'info: Checking if partition "sysrecovery" is UBIFS...', false],
    ['an SD card', 1, ['rootfs'], 'info: SD card storage does not need UBIFS interface setup', true],
  ])('announces no UBIFS for %s', async (_name, storageType, names, line, expectLine) => {
    const partitionConfig = names.map((name) => entry(name, { downloadfile: 'rootfs.fex' }));
    const { lines, trace } = await flash(
      { mode: 'srv', storageType },
      {},
      flashOptions('bootloader', { mbrData: partitionTable(names), partitionConfig }),
    );
    expect(trace).not.toContain('efex_fes_down ext4_ubifs 4096B');
    expect(lines.includes(line)).toBe(expectLine);
    expect(trace).toContain(`download_partition ${names[0]}`);
  });

  it.each([
    ['cannot be inspected', () => { throw 'No such file or directory (os error 2)'; }, 12],
    ['has a size', () => ({ isFile: true, isDirectory: false, isSymlink: false, size: 100, mtime: null, readonly: false }), 52],
  ])('counts a custom file that %s in the stage total', async (_name, stat, percent) => {
    const partitionConfig = [entry('env', { downloadfile: 'env.fex' }), entry('boot', { customFilePath: '/mine/boot.img' })];
    device = installFakeDevice({ mode: 'srv' });
    serveImage(device.shell);
    device.shell.on('plugin:fs|stat', stat);
    const manager = new FlashManager();
    const seen = observe(manager);
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, flashOptions('partition', { partitions: ['env', 'boot'], partitionConfig })));
    expect(device.trace()).toContain('download_partition_from_file boot');
    expect(seen.lines()).toContain('info: Using custom file for partition boot: /mine/boot.img');
    expect(seen.progress.find((p) => p.currentPartition === 'env' && p.partitionPercent === 100)?.percent).toBe(percent);
  });
});

function entry(name: string, more: Partial<SysPartitionEntry>): SysPartitionEntry {
  return { name, size: 0, downloadfile: '', user_type: 0, keydata: false, encrypt: false, verify: false, ro: false, ...more };
}

describe('boot files', () => {
  async function boot(secureMode: number, storageType: number, available: string[]) {
    const session = await openSession({ mode: 'srv', secureMode, storageType });
    const lines: string[] = [];
    const result = await downloadBoot(
      session,
      async (_maintype, subtype) => (available.includes(subtype) ? new Uint8Array(subtype.length) : null),
      { onLog: (level, message) => lines.push(`${level}: ${message}`) },
    );
    const sent = device.shell.callsTo('efex_fes_down').map((a) => (a.buf as number[]).length);
    return { result, lines, sent, trace: device.trace() };
  }

  it.each([
    ['TOC on eMMC', BootFileMode.TOC, StorageType.EMMC, ['TOC1_00000000000', 'TOC0_00000000000'], [16, 16]],
    ['PKG on SPI NOR', BootFileMode.PKG, StorageType.SPINOR, ['BOOTPKG-NOR00000', '1234567890BNOR_0'], [16, 16]],
  ])('%s writes %s', async (_name, mode, storage, items, sent) => {
    const { result, lines, sent: written } = await boot(mode, storage, items);
    expect(result.boot1Result.success && result.boot0Result.success).toBe(true);
    expect(lines).toContain(`info: Boot1 image: 12345678/${items[0]}`);
    expect(lines).toContain(`info: Boot0 image: 12345678/${items[1]}`);
    expect(written).toEqual(sent);
  });

  it('tries no fallback for a missing boot0 in normal mode', async () => {
    const { result, lines } = await boot(BootFileMode.NORMAL, StorageType.EMMC, ['UBOOT_0000000000']);
    expect(result.boot0Result).toEqual({ success: false, message: 'Boot0 image not found: 1234567890BOOT_0' });
    expect(lines.some((l) => l.includes('fallback'))).toBe(false);
  });

  it('falls back to the generic TOC0 item', async () => {
    const { result, lines } = await boot(BootFileMode.TOC, StorageType.NAND, ['TOC1_00000000000', 'TOC0_00000000000']);
    expect(result.boot0Result.success).toBe(true);
    expect(lines).toContain('warn: Boot0 image TOC0_NAND0000000 not found, trying fallback: TOC0_00000000000');
  });

  it('never attempts boot0 when boot1 has no choice', async () => {
    const { result, trace } = await boot(BootFileMode.RESERVED0, StorageType.EMMC, []);
    expect(result.boot1Result).toEqual({ success: false, message: 'Unsupported boot mode: 2' });
    expect(trace.filter((l) => l === 'efex_fes_query_secure')).toHaveLength(1);
  });

  it('sends no tool mode for "none"', async () => {
    const session = await openSession({ mode: 'srv' });
    const lines: string[] = [];
    expect(await setDeviceNextMode(session, 'none', { onLog: (_l, m) => lines.push(m) })).toEqual({ success: true });
    expect(lines).toEqual(['Setting device next mode: none (NORMAL)', 'Device will keep current state after flashing']);
    expect(device.shell.commands()).not.toContain('efex_fes_tool_mode');
  });
});
