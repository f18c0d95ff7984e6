// Binary layouts as ordered lists of fields: a field's offset is the running sum of the sizes
// before it, and one list drives both reading and writing so that the two never disagree.

import {
  encodeFixedString,
  readFixedString,
  readI32LE,
  readU16LE,
  readU32Array,
  readU32LE,
  writeU16LE,
  writeU32Array,
  writeU32LE,
} from './bytes';

export type FieldKind = 'u8' | 'u16' | 'u32' | 'i32' | 'text' | 'bytes' | 'u32list' | 'record';

export interface FieldSpec {
  readonly name: string;
  readonly size: number;
  readonly kind: FieldKind;
  /** For kind 'record': a nested list of records of `item.size` bytes each. */
  readonly item?: RecordCodec<object>;
}

export interface RecordCodec<T> {
  readonly size: number;
  parse(bytes: Uint8Array, offset: number): T;
  serialize(record: T, bytes: Uint8Array, offset: number): void;
}

export function fieldOffsets(fields: readonly FieldSpec[]): Record<string, number> {
  const offsets: Record<string, number> = {};
  let at = 0;
  for (const field of fields) {
    offsets[field.name] = at;
    at += field.size;
  }
  return offsets;
}

export function layoutSize(fields: readonly FieldSpec[]): number {
  return fields.reduce((sum, field) => sum + field.size, 0);
}

export const u8 = (name: string): FieldSpec => ({ name, size: 1, kind: 'u8' });
export const u16 = (name: string): FieldSpec => ({ name, size: 2, kind: 'u16' });
export const u32 = (name: string): FieldSpec => ({ name, size: 4, kind: 'u32' });
export const i32 = (name: string): FieldSpec => ({ name, size: 4, kind: 'i32' });
export const text = (name: string, size: number): FieldSpec => ({ name, size, kind: 'text' });
export const bytes = (name: string, size: number): FieldSpec => ({ name, size, kind: 'bytes' });
export const u32list = (name: string, count: number): FieldSpec => ({
  name,
  size: 4 * count,
  kind: 'u32list',
});
export const records = (name: string, item: RecordCodec<object>, count: number): FieldSpec => ({
  name,
  size: item.size * count,
  kind: 'record',
  item,
});

type FieldValue = number | string | number[] | object[];

export function readFields<T>(buffer: Uint8Array, base: number, fields: readonly FieldSpec[]): T {
  const record: Record<string, FieldValue> = {};
  let at = base;
  for (const field of fields) {
    record[field.name] = readField(buffer, at, field);
    at += field.size;
  }
  return record as T;
}

export function writeFields<T>(
  record: T,
  buffer: Uint8Array,
  base: number,
  fields: readonly FieldSpec[],
): void {
  const values = record as Record<string, FieldValue>;
  let at = base;
  for (const field of fields) {
    writeField(buffer, at, field, values[field.name]);
    at += field.size;
  }
}

function readField(buffer: Uint8Array, at: number, field: FieldSpec): FieldValue {
  switch (field.kind) {
    case 'u8':
      return buffer[at];
    case 'u16':
      return readU16LE(buffer, at);
    case 'u32':
      return readU32LE(buffer, at);
    case 'i32':
      return readI32LE(buffer, at);
    case 'text':
      return readFixedString(buffer, at, field.size);
    case 'bytes':
      return Array.from(buffer.subarray(at, at + field.size));
    case 'u32list':
      return readU32Array(buffer, at, field.size / 4);
    case 'record': {
      const item = field.item!;
      const list: object[] = [];
      for (let i = 0; i < field.size / item.size; i++) list.push(item.parse(buffer, at + i * item.size));
      return list;
    }
  }
}

function writeField(buffer: Uint8Array, at: number, field: FieldSpec, value: FieldValue): void {
  switch (field.kind) {
    case 'u8':
      buffer[at] = (value as number) & 0xff;
      return;
    case 'u16':
      writeU16LE(buffer, at, value as number);
      return;
    case 'u32':
    case 'i32':
      writeU32LE(buffer, at, value as number);
      return;
    case 'text':
      buffer.set(encodeFixedString(value as string, field.size), at);
      return;
    case 'bytes':
      buffer.set((value as number[]).slice(0, field.size), at);
      return;
    case 'u32list':
      writeU32Array(buffer, at, (value as number[]).slice(0, field.size / 4));
      return;
    case 'record': {
      const item = field.item!;
      (value as object[]).forEach((entry, i) => item.serialize(entry, buffer, at + i * item.size));
      return;
    }
  }
}
