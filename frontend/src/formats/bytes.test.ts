// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  crc32,
  deviceDisplayName,
  encodeFixedString,
  errorMessage,
  formatSize,
  joinU64,
  parseKeyValue,
  parseNumber,
  readCString,
  readI32LE,
  readU16LE,
  readU32LE,
  toHex,
  writeU32LE,
} from './index';

const ascii = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));

describe('field access', () => {
  it('reads the same bytes as unsigned, signed and 16-bit values', () => {
    const bytes = Uint8Array.of(0xff, 0xff, 0xff, 0xff, 0x34, 0x12, 0x00, 0x80);
    expect(readU32LE(bytes, 0)).toBe(4294967295);
    expect(readI32LE(bytes, 0)).toBe(-1);
    expect(readU16LE(bytes, 4)).toBe(0x1234);
    expect(readU32LE(bytes, 4)).toBe(0x80001234);
  });

  it('writes the low 32 bits, a negative value as its two complement', () => {
    const bytes = new Uint8Array(8);
    writeU32LE(bytes, 0, -2);
    writeU32LE(bytes, 4, 0x1_0000_0005);
    expect(Array.from(bytes)).toEqual([0xfe, 0xff, 0xff, 0xff, 5, 0, 0, 0]);
  });

  it('joins 64-bit values without losing precision above 2^53', () => {
    expect(joinU64(0xffffffff, 0xffffffff)).toBe(0xffffffffffffffffn);
    expect(joinU64(1, 0)).toBe(0x1_0000_0000n);
  });

  it.each([
    ['field without a zero byte', ascii('ABCDEFGHIJKLMNOP'), 'ABCDEFGHIJKLMNOP'],
    ['field starting with zero', Uint8Array.of(0, 65, 66), ''],
    ['stops at the first zero', Uint8Array.of(65, 0, 66), 'A'],
    ['one character per byte', Uint8Array.of(0xe9, 0x41), '\u00e9A'],
  ])('readCString: %s', (_, bytes, text) => {
    expect(readCString(bytes)).toBe(text);
  });

  it('encodes fixed fields zero-filled, cut at the width, low 8 bits per character', () => {
    expect(Array.from(encodeFixedString('ab', 4))).toEqual([97, 98, 0, 0]);
    expect(Array.from(encodeFixedString('abcdef', 4))).toEqual([97, 98, 99, 100]);
    expect(Array.from(encodeFixedString('\u0141', 2))).toEqual([0x41, 0]);
  });
});

describe('crc32', () => {
  it('is the CRC-32 of zlib over a suffix of the buffer', () => {
    expect(crc32(ascii('123456789'))).toBe(0xcbf43926);
    expect(crc32(ascii('xx123456789'), 2)).toBe(0xcbf43926);
    expect(crc32(ascii('abc'), 3)).toBe(0);
  });
});

describe('formatting', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [5 * 1024 * 1024, '5.00 MB'],
    [1073741824, '1.00 GB'],
    [6n * 1024n ** 3n, '6.00 GB'],
  ])('formatSize(%s) = %s', (count, text) => {
    expect(formatSize(count)).toBe(text);
  });

  it.each([
    [255, 8, '0x000000FF'],
    [32768n, 16, '0x0000000000008000'],
    [0x123456789n, 8, '0x123456789'],
    [-1, 8, '0xFFFFFFFF'],
  ])('toHex(%s, %s) = %s', (value, width, text) => {
    expect(toHex(value, width)).toBe(text);
  });

  it.each([
    [0x1681, 'FEL Device (0x00001681)'],
    [0x161000, 'FES Devices'],
  ])('deviceDisplayName(%s)', (chip, text) => {
    expect(deviceDisplayName(chip)).toBe(text);
  });
});

describe('parsing', () => {
  it.each([
    ['  0X1F  ', 31],
    ['42abc', 42],
    ['-7', -7],
    ['abc', NaN],
    ['', NaN],
    [undefined, null],
  ])('parseNumber(%j) = %s', (text, value) => {
    expect(parseNumber(text)).toBe(value);
  });

  it.each([
    ['size = 0x100', { key: 'size', value: 256 }],
    ['name=boot', { key: 'name', value: 'boot' }],
    ['downloadfile = "boot.fex"', { key: 'downloadfile', value: 'boot.fex' }],
    ['value = 12abc', { key: 'value', value: '12abc' }],
    ['n = -12', { key: 'n', value: -12 }],
    ['q = "', { key: 'q', value: '' }],
    ['a = b = c', { key: 'a', value: 'b = c' }],
    ['[partition]', null],
  ])('parseKeyValue(%j)', (line, result) => {
    expect(parseKeyValue(line)).toEqual(result);
  });

  it('takes the message of any rejection', () => {
    expect(errorMessage(new Error('boom'))).toBe('boom');
    expect(errorMessage({ code: -1, name: 'Timeout', message: 'timed out' })).toBe('timed out');
    expect(errorMessage({ error: 'refused' })).toBe('refused');
    expect(errorMessage('plain')).toBe('plain');
    expect(errorMessage(7)).toBe('7');
  });
});
