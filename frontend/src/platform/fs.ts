// File system of the shell. Paths are absolute, or relative to a base folder. The shell
// admits only the paths of the window's permissions plus whatever the user picked in a
// dialog or dropped on the window; anything else is refused with "forbidden path: <path>".
import { bytesToBase64, invoke } from './bridge';

export enum BaseDirectory {
  Home = 'home',
  Temp = 'temp',
  Download = 'download',
  Document = 'document',
  AppData = 'appData',
  AppCache = 'appCache',
  AppLog = 'appLog',
}

export interface PathOptions {
  baseDir?: BaseDirectory;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: Date | null;
  readonly: boolean;
}

interface RawFileInfo extends Omit<FileInfo, 'mtime'> {
  mtime: number | null; // milliseconds since 1970
}

function toFileInfo(raw: RawFileInfo): FileInfo {
  return { ...raw, mtime: raw.mtime === null ? null : new Date(raw.mtime) };
}

function pathArgs(path: string, options?: PathOptions) {
  return { path, baseDir: options?.baseDir ?? null };
}

// Offsets reach past 4 GiB; a bigint is accepted as long as it fits a double exactly.
function offsetNumber(value: number | bigint): number {
  const n = Number(value);
  if (!Number.isSafeInteger(n)) throw new RangeError(`offset out of range: ${value}`);
  return n;
}

export function exists(path: string, options?: PathOptions): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', pathArgs(path, options));
}

// `mode` (for example 0o700) is the new folder's access mode; without it the process's default applies.
export function mkdir(path: string, options?: PathOptions & { recursive?: boolean; mode?: number }): Promise<void> {
  return invoke('plugin:fs|mkdir', {
    ...pathArgs(path, options),
    recursive: options?.recursive ?? false,
    ...(options?.mode === undefined ? {} : { mode: options.mode }),
  });
}

export function remove(path: string, options?: PathOptions & { recursive?: boolean }): Promise<void> {
  return invoke('plugin:fs|remove', { ...pathArgs(path, options), recursive: options?.recursive ?? false });
}

export function readFile(path: string, options?: PathOptions): Promise<Uint8Array> {
  return invoke<Uint8Array>('plugin:fs|read_file', pathArgs(path, options));
}

export function readTextFile(path: string, options?: PathOptions): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', pathArgs(path, options));
}

export interface WriteOptions extends PathOptions {
  append?: boolean;
  create?: boolean;
}

function writeArgs(path: string, options?: WriteOptions) {
  return { ...pathArgs(path, options), append: options?.append ?? false, create: options?.create ?? true };
}

export function writeFile(path: string, data: Uint8Array, options?: WriteOptions): Promise<void> {
  return invoke('plugin:fs|write_file', { ...writeArgs(path, options), data: bytesToBase64(data) });
}

export function writeTextFile(path: string, text: string, options?: WriteOptions): Promise<void> {
  return invoke('plugin:fs|write_text_file', { ...writeArgs(path, options), text });
}

export async function stat(path: string, options?: PathOptions): Promise<FileInfo> {
  return toFileInfo(await invoke<RawFileInfo>('plugin:fs|stat', pathArgs(path, options)));
}

export async function lstat(path: string, options?: PathOptions): Promise<FileInfo> {
  return toFileInfo(await invoke<RawFileInfo>('plugin:fs|lstat', pathArgs(path, options)));
}

export interface DirEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
}

export function readDir(path: string, options?: PathOptions): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('plugin:fs|read_dir', pathArgs(path, options));
}

export function rename(oldPath: string, newPath: string, options?: PathOptions): Promise<void> {
  return invoke('plugin:fs|rename', { oldPath, newPath, baseDir: options?.baseDir ?? null });
}

export function copyFile(fromPath: string, toPath: string, options?: PathOptions): Promise<void> {
  return invoke('plugin:fs|copy_file', { fromPath, toPath, baseDir: options?.baseDir ?? null });
}

export enum SeekMode {
  Start = 0,
  Current = 1,
  End = 2,
}

export interface OpenOptions extends PathOptions {
  read?: boolean;
  write?: boolean;
  append?: boolean;
  truncate?: boolean;
  create?: boolean;
  createNew?: boolean;
}

// An open file of the shell, addressed by its resource id. Close it when done.
export class FileHandle {
  constructor(readonly rid: number) {}

  // Reads up to buffer.length bytes at the current position into buffer; resolves with
  // the number of bytes read, or null at the end of the file.
  async read(buffer: Uint8Array): Promise<number | null> {
    if (buffer.length === 0) return 0;
    const bytes = await invoke<Uint8Array>('plugin:fs|read', { rid: this.rid, len: buffer.length });
    if (bytes.length === 0) return null;
    buffer.set(bytes);
    return bytes.length;
  }

  // Moves the position; resolves with the new position from the start of the file.
  seek(offset: number | bigint, whence: SeekMode = SeekMode.Start): Promise<number> {
    return invoke<number>('plugin:fs|seek', { rid: this.rid, offset: offsetNumber(offset), whence });
  }

  write(data: Uint8Array): Promise<number> {
    return invoke<number>('plugin:fs|write', { rid: this.rid, data: bytesToBase64(data) });
  }

  async stat(): Promise<FileInfo> {
    return toFileInfo(await invoke<RawFileInfo>('plugin:fs|fstat', { rid: this.rid }));
  }

  truncate(length = 0): Promise<void> {
    return invoke('plugin:fs|ftruncate', { rid: this.rid, len: offsetNumber(length) });
  }

  close(): Promise<void> {
    return invoke('plugin:resources|close', { rid: this.rid });
  }
}

export async function open(path: string, options: OpenOptions = { read: true }): Promise<FileHandle> {
  const rid = await invoke<number>('plugin:fs|open', {
    ...pathArgs(path, options),
    options: {
      read: options.read ?? false,
      write: options.write ?? false,
      append: options.append ?? false,
      truncate: options.truncate ?? false,
      create: options.create ?? false,
      createNew: options.createNew ?? false,
    },
  });
  return new FileHandle(rid);
}
