// Number rules and derived values of the sector-flash partition editor, and the table export.

import type { MbrBuilder, PartitionInfo, SunxiMbrInfo, SysPartitionEntry } from '../formats';
import { SUNXI_MBR_MAX_PART_COUNT } from '../formats';

export type Alignment = '_64k' | '_4k';

export const ALIGNMENT_SECTORS: Readonly<Record<Alignment, bigint>> = { _64k: 128n, _4k: 8n };

/**
 * A sector count typed by the user: decimal, or hexadecimal after "0x"; empty is 0. Anything
 * else, a negative count included, is refused: a negative length would wrap in the table.
 */
export function parseSectorCount(text: string): bigint {
  const value = text.trim().toLowerCase();
  if (value === '') return 0n;
  if (/^0x[0-9a-f]+$/.test(value)) return BigInt(value);
  if (/^\d+$/.test(value)) return BigInt(value);
  throw new Error(`Invalid sector count: ${text}`);
}

/** The leading number of a length text ("0x" read as hexadecimal); 0 when it has no digits. */
export function leadingSectorCount(text: string): bigint {
  const value = text.trim().toLowerCase();
  const hex = /^0x([0-9a-f]+)/.exec(value);
  if (hex) return BigInt(`0x${hex[1]}`);
  const decimal = /^\d+/.exec(value);
  return decimal ? BigInt(decimal[0]) : 0n;
}

export function alignUp(value: bigint, alignment: bigint): bigint {
  const rest = value % alignment;
  return rest === 0n ? value : value + alignment - rest;
}

export const sectorsOfBytes = (bytes: number | bigint): bigint => (BigInt(bytes) + 511n) / 512n;

/** The index of the user-data partition, which new partitions go in front of; -1 without one. */
export const udiskIndex = (info: SunxiMbrInfo | null): number =>
  info ? info.partitions.findIndex((p) => p.name.toUpperCase() === 'UDISK') : -1;

/** The address a new partition gets: UDISK's place when there is one, else the end of the furthest. */
export function nextAddress(info: SunxiMbrInfo | null): bigint {
  if (!info) return 0n;
  const udisk = udiskIndex(info);
  if (udisk > 0) return info.partitions[udisk].address;
  return info.partitions.reduce((end, p) => (p.address + p.length > end ? p.address + p.length : end), 0n);
}

export const canAddPartition = (info: SunxiMbrInfo | null): boolean =>
  !!info && info.partCount < SUNXI_MBR_MAX_PART_COUNT;

/** The image's file name without its last extension; "firmware" when nothing is left. */
export function imageBaseName(imagePath: string | null): string {
  const name = (imagePath ?? '').split(/[/\\]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : dot === 0 ? '' : name) || 'firmware';
}

export const configEntryFor = (config: SysPartitionEntry[], name: string): SysPartitionEntry | undefined =>
  config.find((entry) => entry.name === name);

/** What feeds a partition: the user's own file, else the image item, else nothing. */
export function partitionSource(entry: SysPartitionEntry | undefined, baseName: string) {
  if (entry?.customFilePath) return { kind: 'custom' as const, text: entry.customFilePath };
  if (entry?.downloadfile) return { kind: 'image' as const, text: `${baseName}/${entry.downloadfile}` };
  return { kind: 'none' as const, text: '-' };
}

export function partitionRecord(name: string, address: bigint, length: bigint, base?: PartitionInfo): PartitionInfo {
  return {
    name,
    classname: base?.classname || 'DISK',
    address,
    length,
    user_type: base?.user_type ?? 0,
    keydata: base?.keydata ?? 0,
    readonly: base?.readonly ?? false,
  };
}

export type ExportFormat = 'binary' | 'json';

export interface MbrExportOptions {
  format: ExportFormat;
  includePartitions: boolean;
  includeCopies: boolean;
}

/** The bytes of an exported table: the summary as JSON (64-bit numbers as decimal texts) or the table itself. */
export function exportMbrBytes(builder: MbrBuilder, options: MbrExportOptions): Uint8Array {
  if (options.format === 'binary') {
    return options.includeCopies ? builder.serializeWithCopies() : builder.serialize();
  }
  const info = builder.getMbrInfo();
  const doc: Record<string, unknown> = {
    magic: info.magic,
    version: info.version,
    copy: info.copy,
    index: info.index,
    partCount: info.partCount,
  };
  if (options.includePartitions) {
    doc.partitions = info.partitions.map((p) => ({
      name: p.name,
      classname: p.classname,
      address: p.address.toString(),
      length: p.length.toString(),
      user_type: p.user_type,
      keydata: p.keydata,
      readonly: p.readonly,
    }));
  }
  return new TextEncoder().encode(JSON.stringify(doc, null, 2));
}
