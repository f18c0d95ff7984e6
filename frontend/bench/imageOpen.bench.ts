// @vitest-environment node
// Opening a multi-GiB image must cost one header read plus one read per record, whatever the
// image's size: this opens a 6 GiB sparse image file through the platform's file handle
// (served by a stand-in shell over the real file), lists its items and parses its
// partition table.

import { closeSync, openSync, readSync, rmSync, truncateSync, writeSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import { installFakeShell } from '../src/platform/testing';
import { ImagePacker, MbrBuilder, SunxiMbrParser, getMbrData } from '../src/formats';
import { layoutImage, serveFiles, type FixtureItem } from '../src/formats/testing/imageFixture';

const GiB = 1024 ** 3;
const FILE_SIZE = 6 * GiB;

const table = new MbrBuilder();
for (const [name, length] of [['boot-resource', 0x8000n], ['env', 0x8000n], ['boot', 0x10000n], ['rootfs', 0x800000n], ['UDISK', 0n]] as const) {
  table.addPartitionAt(table.getPartCount(), { name, classname: 'DISK', address: 0n, length, user_type: 0x8000, keydata: 0, readonly: false });
}
const mbrBytes = table.serializeWithCopies(4);

// Small items sit at the front; the partition data spans the rest of the file.
const items: FixtureItem[] = [
  { filename: 'fes1.fex', maintype: 'FES     ', subtype: 'FES_1-0000000000', data: new Uint8Array(32 * 1024) },
  { filename: 'u-boot.fex', maintype: '12345678', subtype: 'UBOOT_0000000000', data: new Uint8Array(1024 * 1024) },
  { filename: 'sunxi_mbr.fex', maintype: '12345678', subtype: '1234567890___MBR', data: mbrBytes },
  { filename: 'sys_partition.fex', maintype: 'COMMON  ', subtype: 'SYS_CONFIG000000', data: new Uint8Array(4096) },
  { filename: 'boot.fex', maintype: 'RFSFAT16', subtype: 'BOOT_FEX00000000', offset: 64 * 1024 * 1024, length: 32 * 1024 * 1024 },
  { filename: 'rootfs.fex', maintype: 'RFSFAT16', subtype: 'ROOTFS_FEX000000', offset: 1 * GiB, length: 4 * GiB - 1 },
];
for (let i = 0; i < 24; i++) {
  items.push({ filename: `extra${i}.fex`, maintype: '12345678', subtype: `EXTRA${i}`.padEnd(16, '0'), offset: 5 * GiB, length: 0 });
}

const dir = mkdtempSync(join(tmpdir(), 'quorvane-bench-'));
const path = join(dir, 'sparse.img');
const fd = openSync(path, 'w+');
truncateSync(path, FILE_SIZE);
const layout = layoutImage(items);
writeSync(fd, layout.head, 0, layout.head.length, 0);
for (const { offset, data } of layout.items) if (data.length) writeSync(fd, data, 0, data.length, offset);

const shell = installFakeShell();
serveFiles(shell, {
  [path]: {
    size: FILE_SIZE,
    read(offset, length) {
      const buffer = new Uint8Array(Math.max(0, Math.min(length, FILE_SIZE - offset)));
      const got = readSync(fd, buffer, 0, buffer.length, offset);
      return buffer.subarray(0, got);
    },
  },
});

afterAll(() => {
  shell.uninstall();
  closeSync(fd);
  rmSync(dir, { recursive: true, force: true });
});

let reported = false;

describe(`${FILE_SIZE / GiB} GiB sparse image, ${items.length} records`, () => {
  bench('open, list items, read and parse the partition table', async () => {
    const before = shell.callsTo('plugin:fs|read').length;
    const packer = new ImagePacker();
    if (!(await packer.loadImageFromPath(path))) throw new Error(`load failed: ${packer.getLastError()}`);
    const files = packer.getImageInfo()!.files;
    const openReads = shell.callsTo('plugin:fs|read').length - before;
    const mbr = SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse((await getMbrData(packer))!));
    await packer.freeImage();
    if (openReads !== 1 + items.length) throw new Error(`open took ${openReads} reads`);
    if (files.length !== items.length || mbr.partCount !== 5) throw new Error('wrong listing');
    if (!reported) {
      reported = true;
      console.log(`open: ${openReads} reads (1 header + ${items.length} records); partitions: ${mbr.partitions.map((p) => p.name).join(', ')}`);
    }
  });
});
