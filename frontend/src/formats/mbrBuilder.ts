// Editable model of one "softw411" partition table, as the sector-flash page changes it.

import { crc32 } from './crc32';
import { splitU64, writeU32LE } from './bytes';
import {
  SUNXI_MBR_MAGIC,
  SUNXI_MBR_MAX_PART_COUNT,
  SUNXI_MBR_SIZE,
  SUNXI_MBR_VERSION,
  SECTOR_SIZE,
  SunxiMbrParser,
  SunxiMbrPartitionParser,
  emptySunxiMbrPartition,
  partitionAddress,
  partitionLength,
  toSunxiMbrPartition,
  type PartitionInfo,
  type SunxiMbr,
  type SunxiMbrInfo,
  type SunxiMbrPartition,
} from './sunxiMbr';

/** Partitions are packed right behind one copy of the table. */
const FIRST_FREE_SECTOR = BigInt(SUNXI_MBR_SIZE / SECTOR_SIZE);
const LAST_SECTOR = 2n ** 64n - 1n;

// A damaged copy field must not turn into a multi-GiB allocation; real tables keep a few.
export const MAX_MBR_COPIES = 256;

const INDEX_OFFSET = 20;

export type PartitionInput = PartitionInfo | SunxiMbrPartition;

function toRecord(partition: PartitionInput): SunxiMbrPartition {
  return 'address' in partition
    ? toSunxiMbrPartition(partition)
    : structuredClone(partition as SunxiMbrPartition);
}

const nowSeconds = (): number => Math.floor(Date.now() / 1000);

function emptyMbr(): SunxiMbr {
  return {
    crc32: 0,
    version: SUNXI_MBR_VERSION,
    magic: SUNXI_MBR_MAGIC,
    copy: 1,
    index: 0,
    PartCount: 0,
    stamp: [nowSeconds()],
    array: Array.from({ length: SUNXI_MBR_MAX_PART_COUNT }, emptySunxiMbrPartition),
    res: new Array<number>(992).fill(0),
  };
}

function fullTableError(): Error {
  return new Error(`Maximum partition count reached (${SUNXI_MBR_MAX_PART_COUNT})`);
}

export class MbrBuilder {
  private readonly mbr: SunxiMbr;

  constructor(mbr?: SunxiMbr) {
    this.mbr = mbr ? structuredClone(mbr) : emptyMbr();
  }

  static fromBuffer(data: Uint8Array): MbrBuilder {
    return new MbrBuilder(SunxiMbrParser.parse(data));
  }

  static fromMbrInfo(info: SunxiMbrInfo): MbrBuilder {
    if (info.partCount > SUNXI_MBR_MAX_PART_COUNT) throw fullTableError();
    const builder = new MbrBuilder();
    const mbr = builder.mbr;
    mbr.crc32 = info.crc32;
    mbr.version = info.version;
    mbr.copy = info.copy;
    mbr.index = info.index;
    mbr.PartCount = info.partCount;
    info.partitions
      .slice(0, SUNXI_MBR_MAX_PART_COUNT)
      .forEach((partition, i) => (mbr.array[i] = toSunxiMbrPartition(partition)));
    return builder;
  }

  getMbr(): SunxiMbr {
    return structuredClone(this.mbr);
  }

  getMbrInfo(): SunxiMbrInfo {
    return SunxiMbrParser.toMbrInfo(this.mbr);
  }

  getPartCount(): number {
    return this.mbr.PartCount;
  }

  private inUse(index: number): boolean {
    return Number.isInteger(index) && index >= 0 && index < this.mbr.PartCount;
  }

  getPartition(index: number): SunxiMbrPartition | null {
    return this.inUse(index) ? structuredClone(this.mbr.array[index]) : null;
  }

  getPartitionInfo(index: number): PartitionInfo | null {
    return this.inUse(index) ? SunxiMbrPartitionParser.toPartitionInfo(this.mbr.array[index]) : null;
  }

  findPartitionByName(name: string): number {
    return this.mbr.array.slice(0, this.mbr.PartCount).findIndex((p) => p.name === name);
  }

  /** Appends as given: the address is not recomputed. */
  addPartition(partition: PartitionInput): number {
    if (this.mbr.PartCount >= SUNXI_MBR_MAX_PART_COUNT) throw fullTableError();
    const index = this.mbr.PartCount;
    this.mbr.array[index] = toRecord(partition);
    this.mbr.PartCount++;
    return index;
  }

  addPartitionAt(index: number, partition: PartitionInput): number {
    if (!Number.isInteger(index) || index < 0 || index > this.mbr.PartCount) {
      throw new Error(`Invalid index: ${index}`);
    }
    if (this.mbr.PartCount >= SUNXI_MBR_MAX_PART_COUNT) throw fullTableError();
    this.editAndRepack(index, () => {
      this.mbr.array.splice(index, 0, toRecord(partition));
      this.mbr.array.length = SUNXI_MBR_MAX_PART_COUNT;
      this.mbr.PartCount++;
    });
    return index;
  }

  updatePartition(index: number, partition: PartitionInput): boolean {
    if (!this.inUse(index)) return false;
    this.editAndRepack(index + 1, () => (this.mbr.array[index] = toRecord(partition)));
    return true;
  }

  updatePartitionField(index: number, field: string, value: unknown): boolean {
    if (!this.inUse(index)) return false;
    const record = this.mbr.array[index] as unknown as Record<string, unknown>;
    if (!Object.prototype.hasOwnProperty.call(record, field)) return false;
    record[field] = value;
    return true;
  }

  removePartition(index: number): boolean {
    if (!this.inUse(index)) return false;
    this.editAndRepack(0, () => {
      this.mbr.array.splice(index, 1);
      this.mbr.array.push(emptySunxiMbrPartition());
      this.mbr.PartCount--;
    });
    return true;
  }

  removePartitionByName(name: string): boolean {
    const index = this.findPartitionByName(name);
    return index >= 0 && this.removePartition(index);
  }

  movePartition(from: number, to: number): boolean {
    if (!this.inUse(from) || !this.inUse(to)) return false;
    if (from === to) return true;
    this.editAndRepack(Math.min(from, to), () => {
      const [moved] = this.mbr.array.splice(from, 1);
      this.mbr.array.splice(to, 0, moved);
    });
    return true;
  }

  clearPartitions(): void {
    this.mbr.array = Array.from({ length: SUNXI_MBR_MAX_PART_COUNT }, emptySunxiMbrPartition);
    this.mbr.PartCount = 0;
  }

  setVersion(version: number): void {
    this.mbr.version = version;
  }

  setCopy(copy: number): void {
    this.mbr.copy = copy;
  }

  setIndex(index: number): void {
    this.mbr.index = index;
  }

  updateStamp(): void {
    this.mbr.stamp = [nowSeconds()];
  }

  /**
   * Runs an edit of the record list and packs the partitions from `start` on. A packing that
   * does not fit refuses the whole edit and leaves the table as it was.
   */
  private editAndRepack(start: number, edit: () => void): void {
    const array = [...this.mbr.array];
    const count = this.mbr.PartCount;
    edit();
    try {
      this.recalculateAddresses(start);
    } catch (error) {
      this.mbr.array = array;
      this.mbr.PartCount = count;
      throw error;
    }
  }

  /**
   * Packs the partitions from `start` on one after the other; lengths never change here. Every
   * address is worked out before any is written, and a partition that would end past the last
   * 64-bit sector is refused: its address would wrap round onto the start of the storage.
   */
  private recalculateAddresses(start = 0): void {
    const count = this.mbr.PartCount;
    let next: bigint;
    if (start === 0) next = FIRST_FREE_SECTOR;
    else if (start > 0 && start <= count) {
      const previous = this.mbr.array[start - 1];
      next = partitionAddress(previous) + partitionLength(previous);
    } else return;
    const addresses: bigint[] = [];
    for (let i = start; i < count; i++) {
      const record = this.mbr.array[i];
      const length = partitionLength(record);
      if (next > LAST_SECTOR || next + length > LAST_SECTOR + 1n) {
        throw new Error(
          `Partition "${record.name}" at sector ${next} with ${length} sectors ends past the last sector (${LAST_SECTOR})`,
        );
      }
      addresses.push(next);
      next += length;
    }
    addresses.forEach((address, i) => {
      const { high, low } = splitU64(address);
      this.mbr.array[start + i].addrhi = high;
      this.mbr.array[start + i].addrlo = low;
    });
  }

  serializeWithoutCrc(): Uint8Array {
    return SunxiMbrParser.serialize({ ...this.mbr, crc32: 0 });
  }

  calculateCrc32(): number {
    return crc32(this.serializeWithoutCrc(), 4);
  }

  updateCrc32(): number {
    this.mbr.crc32 = this.calculateCrc32();
    return this.mbr.crc32;
  }

  serialize(): Uint8Array {
    this.updateCrc32();
    return SunxiMbrParser.serialize(this.mbr);
  }

  /** count copies one after the other, each with its own index and its own valid CRC. */
  serializeWithCopies(count?: number): Uint8Array {
    const copies = count ?? this.mbr.copy;
    if (!Number.isInteger(copies) || copies < 0 || copies > MAX_MBR_COPIES) {
      throw new Error(`Invalid MBR copy count: ${copies} (at most ${MAX_MBR_COPIES})`);
    }
    const base = this.serialize();
    const out = new Uint8Array(copies * SUNXI_MBR_SIZE);
    for (let o = 0; o < copies; o++) {
      const copy = base.slice();
      writeU32LE(copy, INDEX_OFFSET, o);
      writeU32LE(copy, 0, crc32(copy, 4));
      out.set(copy, o * SUNXI_MBR_SIZE);
    }
    return out;
  }

  clone(): MbrBuilder {
    return new MbrBuilder(this.mbr);
  }
}
