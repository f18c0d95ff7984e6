// Little-endian field access, fixed-width text fields and layout offsets shared by
// every binary format of the firmware image. Buffers are plain byte arrays; 64-bit
// quantities are bigint so that sector numbers never pass through floating point.

export type Bytes = Uint8Array;

export function readU32LE(buffer: Bytes, offset: number): number {
  return (
    (buffer[offset] |
      (buffer[offset + 1] << 8) |
      (buffer[offset + 2] << 16) |
      (buffer[offset + 3] << 24)) >>>
    0
  );
}

export function readI32LE(buffer: Bytes, offset: number): number {
  return readU32LE(buffer, offset) | 0;
}

export function readU16LE(buffer: Bytes, offset: number): number {
  return buffer[offset] | (buffer[offset + 1] << 8);
}

export function writeU32LE(buffer: Bytes, offset: number, value: number): void {
  const v = value >>> 0;
  buffer[offset] = v & 0xff;
  buffer[offset + 1] = (v >>> 8) & 0xff;
  buffer[offset + 2] = (v >>> 16) & 0xff;
  buffer[offset + 3] = (v >>> 24) & 0xff;
}

export function writeU16LE(buffer: Bytes, offset: number, value: number): void {
  buffer[offset] = value & 0xff;
  buffer[offset + 1] = (value >>> 8) & 0xff;
}

export function readU32Array(buffer: Bytes, offset: number, count: number): number[] {
  const words: number[] = [];
  for (let i = 0; i < count; i++) words.push(readU32LE(buffer, offset + 4 * i));
  return words;
}

export function writeU32Array(buffer: Bytes, offset: number, words: readonly number[]): void {
  words.forEach((word, i) => writeU32LE(buffer, offset + 4 * i, word));
}

export function writeBytesAt(buffer: Bytes, offset: number, bytes: ArrayLike<number>): void {
  buffer.set(bytes, offset);
}

/** Big-endian, as device-tree values are stored. */
export function readBeU32(buffer: Bytes, offset: number): number {
  return (
    ((buffer[offset] << 24) |
      (buffer[offset + 1] << 16) |
      (buffer[offset + 2] << 8) |
      buffer[offset + 3]) >>>
    0
  );
}

export function joinU64(high: number, low: number): bigint {
  return (BigInt(high >>> 0) << 32n) | BigInt(low >>> 0);
}

export function splitU64(value: bigint): { high: number; low: number } {
  const v = BigInt.asUintN(64, value);
  return { high: Number(v >> 32n), low: Number(v & 0xffffffffn) };
}

export function readCString(bytes: ArrayLike<number>): string {
  let text = '';
  for (let i = 0; i < bytes.length && bytes[i] !== 0; i++) text += String.fromCharCode(bytes[i]);
  return text;
}

/** A text of `width` characters or more fills the field and keeps no terminating zero. */
export function encodeFixedString(text: string, width: number): Bytes {
  const field = new Uint8Array(width);
  const n = Math.min(text.length, width);
  for (let i = 0; i < n; i++) field[i] = text.charCodeAt(i) & 0xff;
  return field;
}

export function readFixedString(buffer: Bytes, offset: number, width: number): string {
  return readCString(buffer.subarray(offset, offset + width));
}

export function bufferTooSmall(what: string, length: number, required: number): Error {
  return new Error(`Buffer too small for ${what}: ${length} < ${required}`);
}

export function invalidMagic(what: string, expected: string, found: string): Error {
  return new Error(`Invalid ${what} magic: expected "${expected}", got "${found}"`);
}
