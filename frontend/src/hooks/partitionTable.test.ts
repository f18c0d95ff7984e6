import { describe, expect, it } from 'vitest';
import { MbrBuilder, SUNXI_MBR_SIZE, type PartitionInfo, type SunxiMbrInfo } from '../formats';
import {
  alignUp,
  canAddPartition,
  exportMbrBytes,
  imageBaseName,
  leadingSectorCount,
  nextAddress,
  parseSectorCount,
  partitionSource,
  udiskIndex,
} from './partitionTable';

const part = (name: string, address: bigint, length: bigint): PartitionInfo => ({
  name,
  classname: 'DISK',
  address,
  length,
  user_type: 0,
  keydata: 0,
  readonly: false,
});

const table = (...partitions: PartitionInfo[]): SunxiMbrInfo => ({
  crc32: 0,
  version: 0x200,
  magic: 'softw411',
  copy: 4,
  index: 0,
  partCount: partitions.length,
  partitions,
});

describe('sector counts', () => {
  it.each([
    ['1', 128n, 128n],
    ['128', 128n, 128n],
    ['129', 128n, 256n],
    ['129', 8n, 136n],
    [' 0x100 ', 128n, 256n],
    ['0X80', 8n, 128n],
    ['', 128n, 0n],
  ])('%j aligned to %s sectors is %s', (text, alignment, aligned) => {
    expect(alignUp(parseSectorCount(text), alignment)).toBe(aligned);
  });

  it.each(['12abc', '-5', '1.5', '0x', 'ten'])('refuses %j', (text) => {
    expect(() => parseSectorCount(text)).toThrow();
  });

  it('reads the leading number of a length for the file chooser', () => {
    expect([leadingSectorCount('2048 sectors'), leadingSectorCount('0x10g'), leadingSectorCount('abc')]).toEqual([2048n, 16n, 0n]);
  });

  it('keeps 64-bit lengths exact', () => {
    expect(alignUp(parseSectorCount('0x1FFFFFFFFFFFFF1'), 128n)).toBe(0x200000000000000n);
  });
});

describe('where a new partition goes', () => {
  it('goes in front of UDISK found in any case, else after the furthest end', () => {
    const withUdisk = table(part('boot', 32n, 100n), part('rootfs', 132n, 50n), part('udisk', 182n, 0n));
    expect([udiskIndex(withUdisk), nextAddress(withUdisk)]).toEqual([2, 182n]);
    const without = table(part('a', 500n, 10n), part('b', 32n, 100n));
    expect([udiskIndex(without), nextAddress(without)]).toEqual([-1, 510n]);
    expect([nextAddress(table()), nextAddress(null)]).toEqual([0n, 0n]);
    // UDISK first: nothing is in front of it, so the end of the table is used.
    expect(nextAddress(table(part('UDISK', 32n, 10n), part('x', 42n, 8n)))).toBe(50n);
  });

  it('allows adding only below 120 partitions', () => {
    const full = table(...Array.from({ length: 120 }, (_, i) => part(`p${i}`, BigInt(i), 1n)));
    expect([canAddPartition(full), canAddPartition(table()), canAddPartition(null)]).toEqual([false, true, false]);
  });

  it('inserting before UDISK moves it and what follows behind the new partition', () => {
    const builder = MbrBuilder.fromMbrInfo(table(part('boot', 32n, 128n), part('env', 160n, 128n), part('udisk', 288n, 0n)));
    builder.addPartitionAt(2, part('new', nextAddress(builder.getMbrInfo()), 256n));
    expect(builder.getMbrInfo().partitions.map((p) => [p.name, p.address])).toEqual([
      ['boot', 32n],
      ['env', 160n],
      ['new', 288n],
      ['udisk', 544n],
    ]);
  });
});

describe('file column', () => {
  it.each([
    ['C:\\fw\\board.v2.img', 'board.v2'],
    ['/home/u/image', 'image'],
    ['/x/.img', 'firmware'],
    [null, 'firmware'],
  ])('image base name of %j is %j', (path, name) => {
    expect(imageBaseName(path)).toBe(name);
  });

  it('prefers the own file, then the image item, then nothing', () => {
    const entry = { name: 'boot', size: 1, downloadfile: 'boot.fex', user_type: 0, keydata: false, encrypt: false, verify: false, ro: false };
    expect(partitionSource({ ...entry, customFilePath: '/my/boot.img' }, 'fw').text).toBe('/my/boot.img');
    expect(partitionSource(entry, 'fw')).toEqual({ kind: 'image', text: 'fw/boot.fex' });
    expect(partitionSource({ ...entry, downloadfile: '' }, 'fw')).toEqual({ kind: 'none', text: '-' });
    expect(partitionSource(undefined, 'fw').kind).toBe('none');
  });
});

describe('table export', () => {
  const builder = () => {
    const b = MbrBuilder.fromMbrInfo(table(part('boot', 32n, 0x100000000n), part('UDISK', 0x100000020n, 0n)));
    b.setCopy(4);
    return b;
  };

  it('writes JSON with 64-bit numbers as decimal texts, and the partitions only when asked', () => {
    const decode = (includePartitions: boolean) =>
      JSON.parse(new TextDecoder().decode(exportMbrBytes(builder(), { format: 'json', includePartitions, includeCopies: true })));
    expect(Object.keys(decode(false))).toEqual(['magic', 'version', 'copy', 'index', 'partCount']);
    const full = decode(true);
    expect(full.partitions[0]).toEqual({ name: 'boot', classname: 'DISK', address: '32', length: '4294967296', user_type: 0, keydata: 0, readonly: false });
    expect(full.partitions[1].address).toBe('4294967328');
  });

  it('writes every copy with its own index and CRC, or one table', () => {
    const copies = exportMbrBytes(builder(), { format: 'binary', includePartitions: false, includeCopies: true });
    expect(copies.length).toBe(4 * SUNXI_MBR_SIZE);
    const part0 = copies.subarray(0, SUNXI_MBR_SIZE);
    const part3 = copies.subarray(3 * SUNXI_MBR_SIZE);
    const view = (b: Uint8Array) => new DataView(b.buffer, b.byteOffset);
    expect(view(part3).getUint32(0, true)).not.toBe(view(part0).getUint32(0, true));
    expect(MbrBuilder.fromBuffer(part3).getMbrInfo().index).toBe(3);
    expect(exportMbrBytes(builder(), { format: 'binary', includePartitions: false, includeCopies: false }).length).toBe(SUNXI_MBR_SIZE);
  });
});
