// The 16,384-byte partition table "softw411" that the device's storage is divided by.

import { bufferTooSmall, invalidMagic, joinU64, readFixedString, readU32LE, splitU64 } from './bytes';
import {
  bytes,
  layoutSize,
  readFields,
  records,
  text,
  u32,
  u32list,
  writeFields,
  type FieldSpec,
  type RecordCodec,
} from './layout';

export const SUNXI_MBR_MAGIC = 'softw411';
export const SUNXI_MBR_SIZE = 16384;
export const SUNXI_MBR_MAX_PART_COUNT = 120;
export const SUNXI_MBR_VERSION = 0x200;
export const SECTOR_SIZE = 512;

/** One partition as the page and the native commands exchange it; sectors are bigint. */
export interface PartitionInfo {
  name: string;
  classname: string;
  address: bigint;
  length: bigint;
  user_type: number;
  keydata: number;
  readonly: boolean;
}

export interface SunxiMbrPartition {
  addrhi: number;
  addrlo: number;
  lenhi: number;
  lenlo: number;
  classname: string;
  name: string;
  user_type: number;
  keydata: number;
  ro: number;
  res: number[];
}

export interface SunxiMbr {
  crc32: number;
  version: number;
  magic: string;
  copy: number;
  index: number;
  PartCount: number;
  stamp: number[];
  array: SunxiMbrPartition[];
  res: number[];
}

export interface SunxiMbrInfo {
  crc32: number;
  version: number;
  magic: string;
  copy: number;
  index: number;
  partCount: number;
  partitions: PartitionInfo[];
}

const PARTITION_LAYOUT: FieldSpec[] = [
  u32('addrhi'),
  u32('addrlo'),
  u32('lenhi'),
  u32('lenlo'),
  text('classname', 16),
  text('name', 16),
  u32('user_type'),
  u32('keydata'),
  u32('ro'),
  bytes('res', 68),
];
const PARTITION_SIZE = layoutSize(PARTITION_LAYOUT);

export function emptySunxiMbrPartition(): SunxiMbrPartition {
  return {
    addrhi: 0,
    addrlo: 0,
    lenhi: 0,
    lenlo: 0,
    classname: '',
    name: '',
    user_type: 0,
    keydata: 0,
    ro: 0,
    res: new Array<number>(68).fill(0),
  };
}

export const partitionAddress = (p: SunxiMbrPartition): bigint => joinU64(p.addrhi, p.addrlo);
export const partitionLength = (p: SunxiMbrPartition): bigint => joinU64(p.lenhi, p.lenlo);

export const SunxiMbrPartitionParser = {
  size: PARTITION_SIZE,
  parse: (data: Uint8Array, offset: number): SunxiMbrPartition =>
    readFields<SunxiMbrPartition>(data, offset, PARTITION_LAYOUT),
  serialize: (partition: SunxiMbrPartition, data: Uint8Array, offset: number): void =>
    writeFields(partition, data, offset, PARTITION_LAYOUT),
  toPartitionInfo: (partition: SunxiMbrPartition): PartitionInfo => ({
    name: partition.name,
    classname: partition.classname,
    address: partitionAddress(partition),
    length: partitionLength(partition),
    user_type: partition.user_type,
    keydata: partition.keydata,
    readonly: partition.ro !== 0,
  }),
  toText: (partition: SunxiMbrPartition): string =>
    [
      `Partition "${partition.name}":`,
      `  Class Name: ${partition.classname}`,
      `  Address: ${partitionAddress(partition)}`,
      `  Length: ${partitionLength(partition)}`,
      `  User Type: 0x${partition.user_type.toString(16).toUpperCase()}`,
      `  Key Data: ${partition.keydata}`,
      `  Read Only: ${partition.ro !== 0}`,
    ].join('\n'),
};

export function toSunxiMbrPartition(info: PartitionInfo): SunxiMbrPartition {
  const address = splitU64(info.address);
  const length = splitU64(info.length);
  return {
    addrhi: address.high,
    addrlo: address.low,
    lenhi: length.high,
    lenlo: length.low,
    classname: info.classname,
    name: info.name,
    user_type: info.user_type >>> 0,
    keydata: info.keydata >>> 0,
    ro: info.readonly ? 1 : 0,
    res: new Array<number>(68).fill(0),
  };
}

const MBR_LAYOUT: FieldSpec[] = [
  u32('crc32'),
  u32('version'),
  text('magic', 8),
  u32('copy'),
  u32('index'),
  u32('PartCount'),
  u32list('stamp', 1),
  records('array', SunxiMbrPartitionParser as RecordCodec<object>, SUNXI_MBR_MAX_PART_COUNT),
  bytes('res', 992),
];

export const SunxiMbrParser = {
  /** Reads the first 16,384 bytes; the stored CRC is taken as it is. */
  parse(data: Uint8Array): SunxiMbr {
    if (data.length < SUNXI_MBR_SIZE) throw bufferTooSmall('MBR', data.length, SUNXI_MBR_SIZE);
    const magic = readFixedString(data, 8, 8);
    if (magic !== SUNXI_MBR_MAGIC) throw invalidMagic('MBR', SUNXI_MBR_MAGIC, magic);
    const mbr = readFields<SunxiMbr>(data, 0, MBR_LAYOUT);
    // A count the 120 records cannot hold means a damaged table: refuse it rather than
    // flash or edit a list that was cut short.
    if (mbr.PartCount > SUNXI_MBR_MAX_PART_COUNT) {
      throw new Error(
        `Invalid MBR partition count: ${mbr.PartCount} > ${SUNXI_MBR_MAX_PART_COUNT}`,
      );
    }
    return mbr;
  },
  serialize(mbr: SunxiMbr): Uint8Array {
    const out = new Uint8Array(SUNXI_MBR_SIZE);
    writeFields(mbr, out, 0, MBR_LAYOUT);
    return out;
  },
  isValid(data: Uint8Array): boolean {
    return data.length >= 16 && readFixedString(data, 8, 8) === SUNXI_MBR_MAGIC;
  },
  getPartCount: (data: Uint8Array): number => readU32LE(data, 24),
  toMbrInfo: (mbr: SunxiMbr): SunxiMbrInfo => ({
    crc32: mbr.crc32,
    version: mbr.version,
    magic: mbr.magic,
    copy: mbr.copy,
    index: mbr.index,
    partCount: mbr.PartCount,
    partitions: mbr.array.slice(0, mbr.PartCount).map(SunxiMbrPartitionParser.toPartitionInfo),
  }),
  infoToText(info: SunxiMbrInfo): string {
    return [
      'MBR Info:',
      `  CRC32: 0x${info.crc32.toString(16).toUpperCase().padStart(8, '0')}`,
      `  Version: 0x${info.version.toString(16).toUpperCase()}`,
      `  Magic: ${info.magic}`,
      `  Copy: ${info.copy}`,
      `  Index: ${info.index}`,
      `  Partition Count: ${info.partCount}`,
      ...info.partitions.map(
        (p, i) =>
          `  [${i}] ${p.name} (${p.classname}) address=${p.address} length=${p.length} ` +
          `user_type=0x${p.user_type.toString(16).toUpperCase()} keydata=${p.keydata} readonly=${p.readonly}`,
      ),
    ].join('\n');
  },
  dumpToText(mbr: SunxiMbr): string {
    return [
      'MBR Dump:',
      `  Stamp: ${mbr.stamp[0]}`,
      SunxiMbrParser.infoToText(SunxiMbrParser.toMbrInfo(mbr)),
      ...mbr.array.slice(0, mbr.PartCount).map(SunxiMbrPartitionParser.toText),
    ].join('\n');
  },
};

export const isSunxiMbr = (data: Uint8Array): boolean => SunxiMbrParser.isValid(data);
