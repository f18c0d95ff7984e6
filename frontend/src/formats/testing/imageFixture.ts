// Hand-made firmware images for tests and benchmarks, and a file system of the fake shell
// that serves files (real bytes or sparse, generated on demand) by range.

import { encodeFixedString, writeU32LE } from '../bytes';
import type { FakeShell } from '../../platform/testing';

export interface FixtureItem {
  filename: string;
  maintype: string;
  subtype: string;
  data?: Uint8Array;
  /** Overrides of the record's fields, to make damaged images. */
  offset?: number;
  length?: number;
}

export interface FixtureOptions {
  version?: 1 | 3;
  magic?: string;
  headerVersion?: number;
  numFiles?: number;
  imageSize?: number;
}

export interface FixtureLayout {
  /** Header and records; item data starts right behind them. */
  head: Uint8Array;
  items: Array<{ offset: number; data: Uint8Array }>;
  size: number;
}

/** The image's layout without materialising its item data. */
export function layoutImage(items: FixtureItem[], options: FixtureOptions = {}): FixtureLayout {
  const version = options.version ?? 3;
  const head = new Uint8Array(1024 * (1 + items.length));
  head.set(encodeFixedString(options.magic ?? 'IMAGEWTY', 8), 0);
  writeU32LE(head, 8, options.headerVersion ?? (version === 3 ? 0x300 : 0x100));
  writeU32LE(head, 12, 0x60);
  writeU32LE(head, 16, 0x4d00000);
  writeU32LE(head, 20, 0x100234);
  writeU32LE(head, 28, 1024);
  const tail = version === 3 ? 36 : 32;
  writeU32LE(head, tail, 0x1234); // pid
  writeU32LE(head, tail + 4, 0x8743); // vid
  writeU32LE(head, tail + 24, options.numFiles ?? items.length);
  let at = head.length;
  const placed: FixtureLayout['items'] = [];
  items.forEach((item, i) => {
    const data = item.data ?? new Uint8Array(0);
    const offset = item.offset ?? at;
    const length = item.length ?? data.length;
    const record = head.subarray(1024 * (1 + i), 1024 * (2 + i));
    writeU32LE(record, 0, item.filename.length);
    writeU32LE(record, 4, 1024);
    record.set(encodeFixedString(item.maintype, 8), 8);
    record.set(encodeFixedString(item.subtype, 16), 16);
    if (version === 3) {
      record.set(encodeFixedString(item.filename, 256), 36);
      writeU32LE(record, 292, (length + 511) & ~511);
      writeU32LE(record, 300, length);
      writeU32LE(record, 308, offset);
    } else {
      writeU32LE(record, 36, (length + 511) & ~511);
      writeU32LE(record, 40, length);
      writeU32LE(record, 44, offset);
      record.set(encodeFixedString(item.filename, 256), 52);
    }
    placed.push({ offset, data });
    if (item.offset === undefined) at += data.length;
  });
  const size = Math.max(at, ...placed.map((p) => p.offset + p.data.length));
  writeU32LE(head, 24, options.imageSize ?? size);
  return { head, items: placed, size };
}

export function buildImage(items: FixtureItem[], options: FixtureOptions = {}): Uint8Array {
  const layout = layoutImage(items, options);
  const image = new Uint8Array(layout.size);
  image.set(layout.head, 0);
  for (const { offset, data } of layout.items) image.set(data, offset);
  return image;
}

export interface FakeFile {
  size: number;
  /** Bytes at [offset, offset + length) clipped to the file's end. */
  read(offset: number, length: number): Uint8Array;
}

export function bytesFile(bytes: Uint8Array): FakeFile {
  return { size: bytes.length, read: (offset, length) => bytes.slice(offset, offset + length) };
}

/** Serves the fs plug-in's open, fstat, seek, read and close from the given files. */
export function serveFiles(shell: FakeShell, files: Record<string, FakeFile>): void {
  const open = new Map<number, { file: FakeFile; position: number }>();
  let nextRid = 1;
  shell.on('plugin:fs|open', ({ path }) => {
    const file = files[String(path)];
    if (!file) throw `failed to open file at path: ${String(path)} with error: No such file or directory (os error 2)`;
    open.set(nextRid, { file, position: 0 });
    return nextRid++;
  });
  const entry = (rid: unknown) => {
    const found = open.get(Number(rid));
    if (!found) throw 'resource id is invalid';
    return found;
  };
  shell.on('plugin:fs|fstat', ({ rid }) => ({
    isFile: true,
    isDirectory: false,
    isSymlink: false,
    size: entry(rid).file.size,
    mtime: null,
    readonly: false,
  }));
  shell.on('plugin:fs|seek', ({ rid, offset }) => (entry(rid).position = Number(offset)));
  shell.on('plugin:fs|read', ({ rid, len }) => {
    const e = entry(rid);
    const bytes = e.file.read(e.position, Number(len));
    e.position += bytes.length;
    return bytes;
  });
  shell.on('plugin:resources|close', ({ rid }) => {
    open.delete(Number(rid));
    return null;
  });
}
