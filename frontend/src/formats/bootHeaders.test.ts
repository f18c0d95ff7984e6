// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  Boot0HeaderParser,
  DramParamParser,
  UbootDataHeaderParser,
  UbootHeaderParser,
  UbootWorkMode,
  encodeFixedString,
  getSunxiBootFileModeString,
  writeU32LE,
} from './index';

function fesItem(magic = 'eGON.BT0'): Uint8Array {
  const data = new Uint8Array(64);
  writeU32LE(data, 0, 0xea000016);
  data.set(encodeFixedString(magic, 8), 4);
  writeU32LE(data, 12, 0xdeadbeef); // wrong checksum: never verified
  writeU32LE(data, 16, 99999); // wrong length: never verified
  data.set([0x30, 0x30, 0x30, 0x33], 24);
  writeU32LE(data, 28, 0x28000);
  writeU32LE(data, 32, 0x20000);
  data.set(encodeFixedString('sun50iw', 8), 40);
  return data;
}

function ubootItem(size = 1600, magic = 'uboot'): Uint8Array {
  const data = new Uint8Array(size);
  for (let i = 0; i < size; i++) data[i] = (i * 7) & 0xff;
  data.set(encodeFixedString(magic, 8), 4);
  writeU32LE(data, 44, 0x4a000000);
  writeU32LE(data, 176, 0xffffffff); // run_clock
  writeU32LE(data, 224, 0xffffffff); // work_mode
  writeU32LE(data, 228, 2); // storage_type
  return data;
}

describe('BOOT0 header', () => {
  it('parses the FES header without verifying checksum or length, and serializes it back', () => {
    const data = fesItem();
    const header = Boot0HeaderParser.parse(data);
    expect(header).toMatchObject({
      magic: 'eGON.BT0',
      check_sum: 0xdeadbeef,
      length: 99999,
      pub_head_vsn: [0x30, 0x30, 0x30, 0x33],
      ret_addr: 0x28000,
      run_addr: 0x20000,
      platform: 'sun50iw',
    });
    expect(Boot0HeaderParser.serialize(header)).toEqual(data.subarray(0, 48));
    expect([Boot0HeaderParser.getRunAddress(data), Boot0HeaderParser.getRetAddress(data)]).toEqual([
      0x20000, 0x28000,
    ]);
  });

  it.each([
    [fesItem().subarray(0, 47), 'Buffer too small for BOOT0 header: 47 < 48'],
    [fesItem('eGON.BT1'), 'Invalid BOOT0 magic: expected "eGON.BT0", got "eGON.BT1"'],
  ])('refuses a bad header (%#)', (data, message) => {
    expect(() => Boot0HeaderParser.parse(data)).toThrow(message);
    expect(Boot0HeaderParser.isValid(data)).toBe(false);
  });
});

describe('DRAM parameters', () => {
  it('round-trips and starts empty', () => {
    const empty = DramParamParser.createEmpty();
    expect(DramParamParser.serialize(empty)).toEqual(new Uint8Array(136));
    const data = new Uint8Array(136);
    writeU32LE(data, 0, 1);
    writeU32LE(data, 8 + 4 * 31, 0xcafe);
    const param = DramParamParser.parse(data);
    expect([param.dram_init_flag, param.dram_para[31]]).toEqual([1, 0xcafe]);
    expect(DramParamParser.serialize(param)).toEqual(data);
    expect(() => DramParamParser.parse(new Uint8Array(135))).toThrow(
      'Buffer too small for DRAM param: 135 < 136',
    );
  });
});

describe('U-Boot header', () => {
  it('parses signed and unsigned fields at their offsets', () => {
    const header = UbootHeaderParser.parse(ubootItem());
    expect(header.uboot_head.run_addr).toBe(0x4a000000);
    expect(header.uboot_data.run_clock).toBe(-1);
    expect(header.uboot_data.work_mode).toBe(4294967295);
    expect(header.uboot_data.storage_type).toBe(2);
    expect(header.uboot_ext).toHaveLength(15);
    expect(header.hash).toHaveLength(64);
    expect(header.hash[0]).toBe((1536 * 7) & 0xff);
  });

  it.each([
    ['uboot', true],
    ['ubootXYZ', true],
    ['uboot\0\0\0', true],
    ['UBOOT', false],
  ])('magic %j accepted: %s', (magic, ok) => {
    expect(UbootHeaderParser.isValid(ubootItem(1600, magic))).toBe(ok);
    if (!ok) {
      expect(() => UbootHeaderParser.parse(ubootItem(1600, magic))).toThrow(
        'Invalid U-Boot magic: expected "uboot", got "UBOOT"',
      );
    }
  });

  it('refuses 1,599 bytes even with a valid magic', () => {
    expect(() => UbootHeaderParser.parse(ubootItem(1599))).toThrow(
      'Buffer too small for U-Boot header: 1599 < 1600',
    );
  });

  it('patches only the work mode, in place', () => {
    const original = ubootItem(4096);
    const copy = original.slice();
    UbootHeaderParser.setWorkMode(copy, UbootWorkMode.USB_PRODUCT);
    expect(Array.from(copy.subarray(224, 228))).toEqual([0x10, 0, 0, 0]);
    copy.set(original.subarray(224, 228), 224);
    expect(Buffer.from(copy).equals(original)).toBe(true);
    expect(UbootDataHeaderParser.getStorageType(original, 48)).toBe(2);
  });

  it('names boot file modes', () => {
    expect(getSunxiBootFileModeString(4)).toBe('Boot Package File');
    expect(getSunxiBootFileModeString(7)).toBe('Unknown Boot File Type');
  });

  it('renders GPIO and enumeration names in its diagnostics text', () => {
    const data = ubootItem();
    data.set([7, 14, 2, 1, 3, 0, 0, 0], 188); // uart_gpio[0]: PH14
    UbootHeaderParser.setWorkMode(data, UbootWorkMode.USB_PRODUCT);
    const text = UbootHeaderParser.toText(UbootHeaderParser.parse(data));
    expect(text).toContain('GPIO(PH14, mul=2, pull=1, drv=3, data=0)');
    expect(text).toContain('Work Mode: 0x10 (USB_PRODUCT)');
    expect(text).toContain('Storage Type: 2 (EMMC)');
  });
});
