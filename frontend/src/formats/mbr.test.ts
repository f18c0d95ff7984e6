// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  MbrBuilder,
  SunxiMbrParser,
  crc32,
  isSunxiMbr,
  readCString,
  readU32LE,
  writeU32LE,
  type PartitionInfo,
} from './index';

const part = (name: string, address: bigint, length: bigint, extra: Partial<PartitionInfo> = {}): PartitionInfo => ({
  name,
  classname: 'DISK',
  address,
  length,
  user_type: 0x8000,
  keydata: 0,
  readonly: false,
  ...extra,
});

const layout = (builder: MbrBuilder) =>
  builder.getMbrInfo().partitions.map((p) => [p.name, p.address, p.length]);

/** Partitions deliberately not packed, starting far from sector 32. */
function unpacked(): MbrBuilder {
  const builder = new MbrBuilder();
  builder.addPartition(part('boot', 32768n, 1000n));
  builder.addPartition(part('system', 40000n, 2000n));
  builder.addPartition(part('UDISK', 50000n, 0n));
  return builder;
}

describe('table bytes', () => {
  it('serializes a new table with its header and a CRC over bytes 4 to the end', () => {
    const bytes = new MbrBuilder().serialize();
    expect(bytes.length).toBe(16384);
    expect(Array.from(bytes.subarray(4, 8))).toEqual([0x00, 0x02, 0x00, 0x00]);
    expect(readCString(bytes.subarray(8, 16))).toBe('softw411');
    expect([readU32LE(bytes, 16), readU32LE(bytes, 20), readU32LE(bytes, 24)]).toEqual([1, 0, 0]);
    expect(readU32LE(bytes, 0)).toBe(crc32(bytes, 4));
  });

  it('parses what it serializes, 64-bit sectors and reserved bytes included', () => {
    const builder = new MbrBuilder();
    builder.addPartition(part('big', 0x1_0000_0020n, 0x2_0000_0000n, { readonly: true, keydata: 0x8000 }));
    const bytes = builder.serialize();
    bytes[15392 + 5] = 0xab; // reserved tail is kept
    const parsed = SunxiMbrParser.parse(bytes);
    expect(SunxiMbrParser.toMbrInfo(parsed).partitions).toEqual([
      part('big', 0x1_0000_0020n, 0x2_0000_0000n, { readonly: true, keydata: 0x8000 }),
    ]);
    expect(Buffer.from(SunxiMbrParser.serialize(parsed)).equals(bytes)).toBe(true);
  });

  // Offsets written out by hand, so that a layout with swapped halves or fields fails here
  // even though it would read back whatever it wrote.
  const RECORD = 32; // the first record follows the 32-byte header
  const recordWords = (bytes: Uint8Array, at: number) => [0, 4, 8, 12, 48, 52, 56].map((o) => readU32LE(bytes, at + o));

  it('lays a record out as address high, low, length high, low, class, name, user_type, keydata, ro', () => {
    const builder = new MbrBuilder();
    const boot = part('boot', 0x11223344_55667788n, 0x99aabbcc_ddeeff01n, { user_type: 0x80000102, keydata: 0x8001, readonly: true });
    builder.addPartition(boot);
    builder.addPartition(part('env', 0x20n, 0x300n, { classname: 'RAW' }));
    const bytes = builder.serialize();
    expect(recordWords(bytes, RECORD)).toEqual([0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff01, 0x80000102, 0x8001, 1]);
    expect([readCString(bytes.subarray(RECORD + 16, RECORD + 32)), readCString(bytes.subarray(RECORD + 32, RECORD + 48))]).toEqual(['DISK', 'boot']);
    expect(recordWords(bytes, RECORD + 128)).toEqual([0, 0x20, 0, 0x300, 0x8000, 0, 0]);
    expect(readCString(bytes.subarray(RECORD + 128 + 16, RECORD + 128 + 32))).toBe('RAW');

    // And read back from bytes placed at those offsets, not from what the layout wrote.
    const table = new MbrBuilder().serialize();
    writeU32LE(table, 24, 1);
    [0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff01].forEach((word, i) => writeU32LE(table, RECORD + 4 * i, word));
    table.set([...'DISK'].map((c) => c.charCodeAt(0)), RECORD + 16);
    table.set([...'boot'].map((c) => c.charCodeAt(0)), RECORD + 32);
    writeU32LE(table, RECORD + 48, 0x80000102);
    writeU32LE(table, RECORD + 52, 0x8001);
    writeU32LE(table, RECORD + 56, 1);
    expect(MbrBuilder.fromBuffer(table).getPartitionInfo(0)).toEqual(boot);
  });

  it('writes a repacked address past 2^32 into its two halves', () => {
    const builder = new MbrBuilder();
    builder.addPartition(part('data', 0n, 0x1_0000_0000n));
    builder.addPartition(part('UDISK', 0n, 0n));
    builder.addPartitionAt(0, part('env', 0n, 0x10n));
    const bytes = builder.serialize();
    expect(recordWords(bytes, RECORD + 128).slice(0, 4)).toEqual([0, 0x30, 1, 0]);
    expect(recordWords(bytes, RECORD + 256).slice(0, 4)).toEqual([1, 0x30, 0, 0]);
  });

  it('stores a 17-character name as its first 16, with no zero byte', () => {
    const builder = new MbrBuilder();
    builder.addPartition(part('abcdefghijklmnopq', 32n, 8n));
    const bytes = builder.serialize();
    expect(bytes[32 + 32 + 15]).toBe('p'.charCodeAt(0));
    expect(bytes[32 + 48]).toBe(0); // user_type low byte follows directly
    expect(SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse(bytes)).partitions[0].name).toBe('abcdefghijklmnop');
  });

  it.each([
    [new Uint8Array(16383), 'Buffer too small for MBR: 16383 < 16384'],
    [(() => { const b = new MbrBuilder().serialize(); b[8] = 0x53; return b; })(), 'Invalid MBR magic: expected "softw411", got "Softw411"'],
    [(() => { const b = new MbrBuilder().serialize(); writeU32LE(b, 24, 121); return b; })(), 'Invalid MBR partition count: 121 > 120'],
  ])('refuses a bad table (%#)', (bytes, message) => {
    expect(() => MbrBuilder.fromBuffer(bytes)).toThrow(message);
  });

  it('tells a table by its magic from 16 bytes on', () => {
    const bytes = new MbrBuilder().serialize();
    expect(isSunxiMbr(bytes.subarray(0, 16))).toBe(true);
    expect(isSunxiMbr(bytes.subarray(0, 15))).toBe(false);
  });

  it('writes copies that differ only in index and CRC, each valid on its own', () => {
    const builder = unpacked();
    const all = builder.serializeWithCopies(4);
    expect(all.length).toBe(65536);
    const one = builder.serialize();
    for (let o = 0; o < 4; o++) {
      const copy = all.subarray(o * 16384, (o + 1) * 16384);
      expect(readU32LE(copy, 20)).toBe(o);
      expect(readU32LE(copy, 0)).toBe(crc32(copy, 4));
      expect(Buffer.from(copy.subarray(24)).equals(one.subarray(24))).toBe(true);
    }
    expect(readU32LE(all, 32768 + 20)).toBe(2);
  });

  it('takes the copy count from the table, and refuses a damaged one', () => {
    const builder = new MbrBuilder();
    builder.setCopy(0);
    expect(builder.serializeWithCopies().length).toBe(0);
    builder.setCopy(0xffffffff);
    expect(() => builder.serializeWithCopies()).toThrow('Invalid MBR copy count: 4294967295');
  });
});

describe('editing', () => {
  type Edit = (builder: MbrBuilder) => unknown;
  it.each<[string, Edit, Array<[string, bigint, bigint]>]>([
    ['addPartition keeps the address given', () => {}, [
      ['boot', 32768n, 1000n], ['system', 40000n, 2000n], ['UDISK', 50000n, 0n],
    ]],
    ['inserting at 0 packs every partition from sector 32', (b) => b.addPartitionAt(0, part('env', 999n, 100n)), [
      ['env', 32n, 100n], ['boot', 132n, 1000n], ['system', 1132n, 2000n], ['UDISK', 3132n, 0n],
    ]],
    ['inserting in the middle repacks only from there', (b) => b.addPartitionAt(1, part('env', 0n, 16n)), [
      ['boot', 32768n, 1000n], ['env', 33768n, 16n], ['system', 33784n, 2000n], ['UDISK', 35784n, 0n],
    ]],
    ['removing the last repacks everything from sector 32', (b) => b.removePartition(2), [
      ['boot', 32n, 1000n], ['system', 1032n, 2000n],
    ]],
    ['resizing through updatePartition moves the later partitions', (b) => b.updatePartition(0, part('boot', 32768n, 4096n)), [
      ['boot', 32768n, 4096n], ['system', 36864n, 2000n], ['UDISK', 38864n, 0n],
    ]],
    ['moving repacks from the smaller index', (b) => b.movePartition(2, 1), [
      ['boot', 32768n, 1000n], ['UDISK', 33768n, 0n], ['system', 33768n, 2000n],
    ]],
  ])('%s', (_, edit, expected) => {
    const builder = unpacked();
    edit(builder);
    expect(layout(builder)).toEqual(expected);
  });

  // Packing past the last 64-bit sector would wrap round to the start of the storage, onto the table itself.
  const hugeLength = (index: number) => (b: MbrBuilder) => {
    b.updatePartitionField(index, 'lenhi', 0xffffffff);
    b.updatePartitionField(index, 'lenlo', 0xffffffff);
  };
  it.each<[string, Edit, Edit]>([
    ['an insertion', () => {}, (b) => b.addPartitionAt(0, part('env', 0n, 2n ** 64n - 1032n))],
    ['a resize', () => {}, (b) => b.updatePartition(0, part('boot', 2n ** 64n - 1000n, 1001n))],
    ['a removal', hugeLength(0), (b) => b.removePartition(2)],
    ['a move', hugeLength(2), (b) => b.movePartition(2, 0)],
  ])('refuses %s that packs a partition past the last sector, and changes nothing', (_, setUp, edit) => {
    const builder = unpacked();
    setUp(builder);
    const before = builder.getMbr();
    expect(() => edit(builder)).toThrow(/^Partition "\w+" at sector \d+ with \d+ sectors ends past the last sector \(18446744073709551615\)$/);
    expect(builder.getMbr()).toEqual(before);
  });

  it('empties the slot a removal frees', () => {
    const builder = unpacked();
    expect(builder.removePartition(2)).toBe(true);
    expect(builder.getMbr().array[2].name).toBe('');
    expect(builder.removePartitionByName('nope')).toBe(false);
  });

  it('updatePartition with a PartitionInfo clears the reserved bytes', () => {
    const bytes = unpacked().serialize();
    bytes[32 + 60] = 0x55;
    const builder = MbrBuilder.fromBuffer(bytes);
    expect(builder.getPartition(0)!.res[0]).toBe(0x55);
    builder.updatePartition(0, builder.getPartitionInfo(0)!);
    expect(builder.getPartition(0)!.res.every((b) => b === 0)).toBe(true);
  });

  it('moving to the same index changes nothing; out of range refuses', () => {
    const builder = unpacked();
    expect(builder.movePartition(2, 2)).toBe(true);
    expect(layout(builder)).toEqual(layout(unpacked()));
    expect(builder.movePartition(0, 3)).toBe(false);
  });

  it('refuses bad indexes and a full table', () => {
    const builder = new MbrBuilder();
    expect(() => builder.addPartitionAt(1, part('x', 0n, 1n))).toThrow('Invalid index: 1');
    for (let i = 0; i < 120; i++) builder.addPartition(part(`p${i}`, 0n, 1n));
    expect(() => builder.addPartition(part('x', 0n, 1n))).toThrow('Maximum partition count reached (120)');
    expect(() => builder.addPartitionAt(0, part('x', 0n, 1n))).toThrow('Maximum partition count reached (120)');
    expect(builder.updatePartition(120, part('x', 0n, 1n))).toBe(false);
    expect(builder.getPartitionInfo(-1)).toBeNull();
  });

  it('sets single fields only where the record has them', () => {
    const builder = unpacked();
    expect(builder.updatePartitionField(0, 'user_type', 0x1)).toBe(true);
    expect(builder.updatePartitionField(0, 'address', 5)).toBe(false);
    expect(builder.updatePartitionField(9, 'name', 'x')).toBe(false);
    expect(builder.getPartitionInfo(0)!.user_type).toBe(1);
  });

  it('owns its record: copies and clones do not share state', () => {
    const builder = unpacked();
    builder.getMbr().array[0].name = 'changed';
    const clone = builder.clone();
    clone.clearPartitions();
    expect(builder.getPartitionInfo(0)!.name).toBe('boot');
    expect(clone.getPartCount()).toBe(0);
    expect(MbrBuilder.fromMbrInfo(builder.getMbrInfo()).getMbrInfo().partitions).toEqual(
      builder.getMbrInfo().partitions,
    );
  });
});
