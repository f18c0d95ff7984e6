// @vitest-environment node
// The project's fixture firmware image (tests/fixtures) is made from the format
// descriptions on its own; reading it here checks the page's readers against it, and it
// against them, before the whole-window tests flash it.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { buildPartitionPlan } from '../flash/fesStage';
import type { FlashCallbacks } from '../flash/types';
import { installFakeShell, type FakeShell } from '../platform/testing';
import {
  Boot0HeaderParser,
  ImagePacker,
  SunxiMbrParser,
  SysConfigParser,
  SysPartitionParser,
  UbootHeaderParser,
  crc32,
  extractDtb,
  getDtbData,
  getFesData,
  getMbrData,
  getSysConfigData,
  getSysPartitionData,
  getUbootData,
  readU32LE,
} from './index';
import { bytesFile, serveFiles } from './testing/imageFixture';

interface ExpectedPartition {
  name: string;
  address: number;
  length: number;
  downloadfile: string;
  kind: string;
  userData: boolean;
  item?: number;
  payloadBytes?: number;
}
interface Expected {
  fes: { runAddr: number; retAddr: number };
  uboot: { runAddr: number };
  table: { copies: number };
  items: Record<string, string>;
  partitions: ExpectedPartition[];
}

const IMAGE = '/fixture/board.img';
let dir: string;
let expected: Expected;
let shell: FakeShell;
let packer: ImagePacker;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quorvane-fixture-'));
  const script = join(__dirname, '..', '..', '..', 'tests', 'fixtures', 'firmware_image.mjs');
  const { writeFixture } = await import(/* @vite-ignore */ script);
  writeFixture(dir);
  expected = JSON.parse(readFileSync(join(dir, 'expected.json'), 'utf8'));
  shell = installFakeShell();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  serveFiles(shell, { [IMAGE]: bytesFile(new Uint8Array(readFileSync(join(dir, 'board.img')))) });
  packer = new ImagePacker();
  expect(await packer.loadImageFromPath(IMAGE)).toBe(true);
});

afterAll(() => {
  packer?.freeImage();
  shell?.uninstall();
  rmSync(dir, { recursive: true, force: true });
});

const item = (name: string) => new Uint8Array(readFileSync(join(dir, expected.items[name])));

describe('the fixture firmware image', () => {
  it('gives the programs with the headers the FEL stage reads', async () => {
    const fes = (await getFesData(packer))!;
    expect(fes).toEqual(item('fes'));
    expect(Boot0HeaderParser.parse(fes)).toMatchObject({ magic: 'eGON.BT0', run_addr: expected.fes.runAddr, ret_addr: expected.fes.retAddr });
    const uboot = (await getUbootData(packer))!;
    expect(UbootHeaderParser.getRunAddress(uboot)).toBe(expected.uboot.runAddr);
    expect(UbootHeaderParser.parse(uboot).uboot_data.storage_type).toBe(2);
    // U-Boot carries the same device tree as the image's own item.
    expect(extractDtb(uboot)).toEqual(await getDtbData(packer));
  });

  it('gives a partition table whose every copy is valid on its own', async () => {
    const table = (await getMbrData(packer))!;
    expect(table.length).toBe(expected.table.copies * 16384);
    for (let copy = 0; copy < expected.table.copies; copy++) {
      const one = table.subarray(copy * 16384, (copy + 1) * 16384);
      expect(readU32LE(one, 0)).toBe(crc32(one.subarray(4)));
      const info = SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse(one));
      expect(info.index).toBe(copy);
      expect(info.partitions.map((p) => [p.name, Number(p.address), Number(p.length)])).toEqual(
        expected.partitions.map((p) => [p.name, p.address, p.length]),
      );
    }
  });

  it('gives configuration texts that name every partition and the storage', async () => {
    const parser = new SysPartitionParser();
    parser.parseFromData((await getSysPartitionData(packer))!);
    expect(parser.getPartitions().map((p) => [p.name, p.size, p.downloadfile])).toEqual(
      expected.partitions.map((p) => [p.name, p.length, p.downloadfile]),
    );
    expect(SysConfigParser.parse((await getSysConfigData(packer))!).storage_type).toBe(2);
  });

  it('plans every payload, the one found only by its file name included', async () => {
    const info = SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse((await getMbrData(packer))!));
    const callbacks: FlashCallbacks = {
      onProgress() {},
      onLog() {},
      onComplete() {},
      onRescan() {},
      checkCancelled() {},
    };
    const plan = await buildPartitionPlan(packer, info, { mode: 'full_erase', verifyDownload: true, postFlashAction: 'reboot' }, callbacks);
    const withData = expected.partitions.filter((p) => p.item !== undefined);
    expect(plan.firmwarePartitions.map((p) => [p.partition.name, p.dataOffset, p.dataLength])).toEqual(
      withData.map((p) => [p.name, p.item, p.payloadBytes]),
    );
    expect(plan.externalFilePartitions).toEqual([]);
  });
});
