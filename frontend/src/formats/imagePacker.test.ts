// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import {
  ImagePacker,
  buildSubtypeByFilename,
  getDtbData,
  getFesData,
  getImageItemData,
  getMbrData,
  hasImageItem,
  isSecureImage,
  writeU32LE,
} from './index';
import { buildImage, bytesFile, layoutImage, serveFiles, type FakeFile, type FixtureItem } from './testing/imageFixture';

const bytes = (...values: number[]) => Uint8Array.from(values);

const ITEMS: FixtureItem[] = [
  { filename: 'fes1.fex', maintype: 'FES     ', subtype: 'FES_1-0000000000', data: bytes(1, 2, 3, 4) },
  { filename: 'sunxi.fex', maintype: 'COMMON  ', subtype: 'DTB_CONFIG000000', data: bytes(0xd0, 0x0d) },
  { filename: 'sunxi_mbr.fex', maintype: '12345678', subtype: '1234567890___MBR', data: bytes(9, 9, 9) },
  { filename: 'boot.fex', maintype: 'RFSFAT16', subtype: 'BOOT_FEX00000000', data: bytes(5, 6, 7, 8, 9) },
  { filename: 'boot.fex', maintype: '12345678', subtype: 'SECOND', data: bytes(0xee) },
];

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => shell.uninstall());

async function open(file: FakeFile | Uint8Array, path = '/img/test.img'): Promise<ImagePacker> {
  serveFiles(shell, { [path]: file instanceof Uint8Array ? bytesFile(file) : file });
  const packer = new ImagePacker();
  await packer.loadImageFromPath(path);
  return packer;
}

describe.each([3, 1] as const)('container version %s', (version) => {
  it('indexes the header and records and reads items by name and by type', async () => {
    const packer = await open(buildImage(ITEMS, { version }));
    expect(packer.getLastError()).toBeNull();
    const info = packer.getImageInfo()!;
    expect(info.header.header_version).toBe(version === 3 ? 0x300 : 0x100);
    expect((version === 3 ? info.header.v3 : info.header.v1)?.num_files).toBe(5);
    expect((version === 3 ? info.header.v3 : info.header.v1)?.pid).toBe(0x1234);
    expect(info.files.map((f) => [f.filename, f.maintype, f.subtype, f.originalLength])).toEqual(
      ITEMS.map((item) => [item.filename, item.maintype, item.subtype, item.data!.length]),
    );
    expect(await getFesData(packer)).toEqual(bytes(1, 2, 3, 4));
    expect(await packer.getFileDataByFilename('boot.fex')).toEqual(bytes(5, 6, 7, 8, 9));
    expect(packer.getFileInfoByMaintypeSubtype('RFSFAT16', 'BOOT_FEX00000000')).toEqual({
      offset: info.files[3].offset,
      length: 5,
    });
  });
});

describe('loading', () => {
  it('costs one header read plus one read per record, and no item data', async () => {
    const packer = await open(buildImage(ITEMS));
    expect(packer.isLoaded()).toBe(true);
    const reads = shell.callsTo('plugin:fs|read').map((args) => args.len);
    expect(reads).toEqual([1024, 1024, 1024, 1024, 1024, 1024]);
  });

  it.each([
    ['a file shorter than the magic', bytes(0x49, 0x4d)],
    ['another magic', buildImage(ITEMS, { magic: 'ENCRYPTD' })],
    ['an empty file', new Uint8Array(0)],
  ])('refuses %s as encrypted, without lastError', async (_, image) => {
    const packer = await open(image);
    expect(packer.isLoaded()).toBe(false);
    expect(packer.isEncryptedImage()).toBe(true);
    expect(packer.getLastError()).toBeNull();
    expect(shell.callsTo('plugin:resources|close')).toHaveLength(1);
  });

  it('refuses an unknown header version', async () => {
    const packer = await open(buildImage(ITEMS, { headerVersion: 0x200 }));
    expect(packer.isLoaded()).toBe(false);
    expect(packer.isEncryptedImage()).toBe(false);
    expect(packer.getLastError()).toBe('Unknown header version: 512');
  });

  it('keeps the file system error as lastError', async () => {
    serveFiles(shell, {});
    const packer = new ImagePacker();
    expect(await packer.loadImageFromPath('/missing.img')).toBe(false);
    expect(packer.getLastError()).toMatch(/No such file or directory/);
  });

  it('forgets that the last file was not an image on free and on the next load', async () => {
    const packer = await open(new Uint8Array(0), '/img/notes.txt');
    expect(packer.isEncryptedImage()).toBe(true);
    await packer.freeImage();
    expect(packer.isEncryptedImage()).toBe(false);

    await packer.loadImageFromPath('/img/notes.txt');
    expect(packer.isEncryptedImage()).toBe(true);
    expect(await packer.loadImageFromPath('/missing.img')).toBe(false);
    expect(packer.isEncryptedImage()).toBe(false);
    expect(packer.getLastError()).toMatch(/No such file or directory/);
  });

  it('loads an image with no records', async () => {
    const packer = await open(buildImage([]));
    expect(packer.getImageInfo()?.files).toEqual([]);
  });

  // Every field that steers reading, pushed past the file's end, is refused before use.
  it.each([
    ['a truncated header', (image: Uint8Array) => image.slice(0, 600), /header needs 1024 bytes, the file has 600/],
    ['num_files past the end', (image: Uint8Array) => (writeU32LE(image, 60, 0xffffffff), image), /4294967295 file records end at byte/],
    ['records cut off', (image: Uint8Array) => image.slice(0, 1024 * 3 + 10), /5 file records end at byte 6144, the file has 3082/],
    ['an item offset past the end', (image: Uint8Array) => (writeU32LE(image, 1024 * 2 + 308, image.length + 1), image), /"sunxi.fex" \(record 1\) lies beyond the end of the file/],
    ['an item length past the end', (image: Uint8Array) => (writeU32LE(image, 1024 * 4 + 300, 0xffffffff), image), /"boot.fex" \(record 3\) lies beyond the end of the file: offset \d+ \+ length 4294967295/],
  ])('gives a clear error for %s', async (_, damage, message) => {
    const packer = await open(damage(buildImage(ITEMS)));
    expect(packer.isLoaded()).toBe(false);
    expect(packer.getLastError()).toMatch(message);
    expect(packer.getImageInfo()).toBeNull();
    expect(shell.callsTo('plugin:fs|read').length).toBeLessThanOrEqual(6);
  });

  // Whatever field is damaged or wherever the file is cut: either a clear refusal, or an
  // index whose every item reads back whole.
  async function expectRefusedOrWhole(image: Uint8Array) {
    shell.uninstall();
    shell = installFakeShell();
    const packer = await open(image);
    if (!packer.isLoaded()) {
      expect(packer.isEncryptedImage() || (packer.getLastError() ?? '').length > 0).toBe(true);
      return;
    }
    for (const file of packer.getImageInfo()!.files) {
      expect((await packer.readDataAtOffset(file.offset, file.originalLength))?.length).toBe(file.originalLength);
    }
  }

  it('survives every header and record word pushed to its maximum', async () => {
    const image = buildImage(ITEMS);
    const words = [...Array(20).keys()].map((i) => 8 + 4 * i);
    for (let r = 0; r < ITEMS.length; r++) words.push(...[0, 4, 32, 292, 296, 300, 304, 308].map((o) => 1024 * (1 + r) + o));
    for (const at of words) {
      const damaged = image.slice();
      writeU32LE(damaged, at, 0xffffffff);
      await expectRefusedOrWhole(damaged);
    }
  });

  it('survives the file cut at any length', async () => {
    const image = buildImage(ITEMS);
    for (let length = 0; length < image.length; length += 97) await expectRefusedOrWhole(image.slice(0, length));
  });

  it('answers null, never zero-padded data, when the file ends early on an item read', async () => {
    const image = buildImage(ITEMS);
    let shrunk = false;
    const packer = await open({
      size: image.length,
      read: (offset, length) => image.slice(offset, Math.min(offset + length, shrunk ? image.length - 3 : image.length)),
    });
    shrunk = true;
    expect(await packer.getFileDataByFilename('boot.fex')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Error reading data at offset:', expect.any(Error));
  });

  it('replaces the image on a new load and forgets it on freeImage', async () => {
    const packer = await open(buildImage(ITEMS));
    serveFiles(shell, { '/b.img': bytesFile(buildImage([ITEMS[1]])) });
    expect(await packer.loadImageFromPath('/b.img')).toBe(true);
    expect(packer.getImageInfo()?.files.map((f) => f.filename)).toEqual(['sunxi.fex']);
    expect(shell.callsTo('plugin:resources|close')).toHaveLength(1);
    await packer.freeImage();
    expect(packer.getImageInfo()).toBeNull();
    expect(await getDtbData(packer)).toBeNull();
    expect(await packer.readDataAtOffset(0, 4)).toBeNull();
    expect(shell.callsTo('plugin:resources|close')).toHaveLength(2);
  });

  it('indexes an image in memory but serves no data from it', async () => {
    const packer = new ImagePacker();
    expect(await packer.loadImage(buildImage(ITEMS))).toBe(true);
    expect(packer.getFileInfoByFilename('fes1.fex')?.length).toBe(4);
    expect(await packer.getFileDataByFilename('fes1.fex')).toBeNull();
  });
});

describe('lookups', () => {
  it('matches names and types exactly and gives the first of duplicates', async () => {
    const packer = await open(buildImage(ITEMS));
    expect(await packer.getFileDataByFilename('boot.fex')).toEqual(bytes(5, 6, 7, 8, 9));
    expect(packer.checkFileByFilename('BOOT.FEX')).toBe(false);
    expect(await packer.getFileDataByMaintypeSubtype('COMMON', 'DTB_CONFIG000000')).toBeNull();
    expect(await getDtbData(packer)).toEqual(bytes(0xd0, 0x0d));
    expect(await getMbrData(packer)).toEqual(bytes(9, 9, 9));
    expect(await getImageItemData(packer, 'no_such_item')).toBeNull();
    expect(await hasImageItem(packer, 'uboot')).toBe(false);
  });

  it('reads ranges within an item only', async () => {
    const packer = await open(buildImage(ITEMS));
    expect(await packer.getFileDataRangeByFilename('boot.fex', 2, 3)).toEqual(bytes(7, 8, 9));
    expect(await packer.getFileDataRangeByFilename('boot.fex', 2, 4)).toBeNull();
    expect(await packer.getFileDataRangeByMaintypeSubtype('FES     ', 'FES_1-0000000000', 0, 4)).toEqual(
      bytes(1, 2, 3, 4),
    );
    const end = packer.getImageInfo()!.files[4].offset + 1;
    expect(await packer.readDataAtOffset(end - 1, 1)).toEqual(bytes(0xee));
    expect(await packer.readDataAtOffset(end, 1)).toBeNull();
  });

  it.each([
    ['no TOC1 record', [], null],
    ['an 8-byte TOC1 placeholder', [new Uint8Array(8)], false],
    ['a real TOC1', [new Uint8Array(64)], true],
  ])('isSecureImage with %s', async (_, data, secure) => {
    const toc = data.map((d) => ({ filename: 'toc1.fex', maintype: '12345678', subtype: 'TOC1_00000000000', data: d }));
    expect(isSecureImage(await open(buildImage([...ITEMS, ...toc])))).toBe(secure);
  });

});

// An item that the page would read whole and that claims more than its kind can be is
// refused with its name and size, before a byte of it is read.
describe('whole-item reads', () => {
  const MiB = 1024 * 1024;
  // A file of `size` bytes whose head is the image's header and records and the rest zeros,
  // served without being held in memory.
  function largeImage(items: FixtureItem[], size: number): FakeFile {
    const { head } = layoutImage(items);
    return {
      size,
      read: (offset, length) => {
        const out = new Uint8Array(Math.max(0, Math.min(length, size - offset)));
        if (offset < head.length) out.set(head.subarray(offset, offset + out.length));
        return out;
      },
    };
  }

  const AT = 2048; // behind the header and the one record

  it('reads an item of exactly its limit', async () => {
    const item = { filename: 'sys_config.fex', maintype: 'COMMON  ', subtype: 'SYS_CONFIG100000', offset: AT, length: MiB };
    const packer = await open(largeImage([item], AT + MiB));
    expect((await getImageItemData(packer, 'sys_config'))?.length).toBe(MiB);
  });

  it.each([
    ['sys_config.fex', 'COMMON  ', 'SYS_CONFIG100000', (p: ImagePacker) => getImageItemData(p, 'sys_config'), MiB, 'configuration text', '1.00 MB'],
    ['sys_partition.fex', 'COMMON  ', 'SYS_CONFIG000000', (p: ImagePacker) => p.getFileDataByFilename('sys_partition.fex'), MiB, 'configuration text', '1.00 MB'],
    ['image.cfg', 'COMMON  ', 'IMAGE_CFG0000000', (p: ImagePacker) => p.getFileDataByFilename('image.cfg'), MiB, 'configuration text', '1.00 MB'],
    ['sunxi_mbr.fex', '12345678', '1234567890___MBR', getMbrData, MiB, 'partition table', '1.00 MB'],
    ['board.fex', 'COMMON  ', 'BOARD_CONFIG_BIN', (p: ImagePacker) => getImageItemData(p, 'board_config'), MiB, 'configuration binary', '1.00 MB'],
    ['sunxi.fex', 'COMMON  ', 'DTB_CONFIG000000', getDtbData, 4 * MiB, 'device tree', '4.00 MB'],
    ['u-boot.fex', '12345678', 'UBOOT_0000000000', (p: ImagePacker) => getImageItemData(p, 'uboot'), 16 * MiB, 'boot program', '16.00 MB'],
    ['boot_package.fex', '12345678', 'BOOTPKG-00000000', (p: ImagePacker) => p.getFileDataByMaintypeSubtype('12345678', 'BOOTPKG-00000000'), 16 * MiB, 'boot program', '16.00 MB'],
  ])('%s is refused one byte past its limit', async (filename, maintype, subtype, read, limit, what, shown) => {
    const item = { filename, maintype, subtype, offset: AT, length: limit + 1 };
    const packer = await open(largeImage([item], AT + limit + 1));
    const reads = shell.callsTo('plugin:fs|read').length;
    await expect(read(packer)).rejects.toThrow(
      `Image item "${filename}" is ${shown} (${limit + 1} bytes); a ${what} is at most ${shown}`,
    );
    expect(shell.callsTo('plugin:fs|read').length).toBe(reads);
    // Ranges of it stay readable: the firmware check reads the first bytes of any item.
    expect(await packer.getFileDataRangeByFilename(filename, 0, 4)).toEqual(new Uint8Array(4));
  });
});

describe('buildSubtypeByFilename', () => {
  it.each([
    ['boot.fex', 'BOOT_FEX00000000'],
    ['rootfs.fex', 'ROOTFS_FEX000000'],
    ['env.fex', 'ENV_FEX000000000'],
    ['a.b', 'A_B0000000000'],
    ['a.b.c', 'A_B.C0000000000'],
    ['very_long_name.fex', 'VERY_LONG_NAME_F'],
  ])('%s gives %s', (filename, subtype) => {
    expect(buildSubtypeByFilename(filename)).toBe(subtype);
  });
});
