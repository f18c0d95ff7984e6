// The largest item of each kind that the page reads whole. Every such item is held in the
// page's memory at once (programs it sends to the board, tables and texts it parses), and
// real ones are a few MiB at most; a record that claims more is damaged or hostile, and
// reading it would hold the page for as long as the copy takes.

import { formatSize } from './format';

export interface ItemKind {
  /** What the item is, in the error text. */
  what: string;
  limit: number;
}

const MiB = 1024 * 1024;

const TEXT: ItemKind = { what: 'configuration text', limit: MiB };
const TABLE: ItemKind = { what: 'partition table', limit: MiB };
const CONFIG: ItemKind = { what: 'configuration binary', limit: MiB };
const DEVICE_TREE: ItemKind = { what: 'device tree', limit: 4 * MiB };
// FES, U-Boot, boot0 and the boot packages; anything not named below counts as one.
const PROGRAM: ItemKind = { what: 'boot program', limit: 16 * MiB };

// Items that are read by file name rather than by type.
const KIND_BY_FILENAME = new Map<string, ItemKind>([
  ['sys_partition.fex', TEXT],
  ['sys_partition.bin', TEXT],
  ['image.cfg', TEXT],
]);

const KIND_BY_SUBTYPE = new Map<string, ItemKind>([
  ['SYS_CONFIG100000', TEXT],
  ['SYS_CONFIG000000', TEXT],
  ['1234567890___MBR', TABLE],
  ['1234567890___GPT', TABLE],
  ['SYS_CONFIG_BIN00', CONFIG],
  ['BOARD_CONFIG_BIN', CONFIG],
  ['DTB_CONFIG000000', DEVICE_TREE],
]);

export function itemKind(filename: string, subtype: string): ItemKind {
  return KIND_BY_FILENAME.get(filename) ?? KIND_BY_SUBTYPE.get(subtype) ?? PROGRAM;
}

/** The error of an item too large to read whole, or null when it may be read. */
export function itemSizeError(filename: string, subtype: string, length: number): Error | null {
  const kind = itemKind(filename, subtype);
  if (length <= kind.limit) return null;
  return new Error(
    `Image item "${filename}" is ${formatSize(length)} (${length} bytes); ` +
      `a ${kind.what} is at most ${formatSize(kind.limit)}`,
  );
}
