import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeDevice, type DeviceScript, type FakeDevice } from '../device/testing/fakeDevice';
import { IMAGE_PATH, flashImageItems } from '../flash/testing/flashImage';
import { finish, inEnglish } from '../flash/testing/run';
import { ImagePacker, type FlashMap } from '../formats';
import { buildImage, bytesFile, serveFiles, type FixtureItem } from '../formats/testing/imageFixture';
import type { LogLevel } from '../flash';
import {
  applyFlashMap,
  detectDiskLayout,
  findFlashMap,
  INITIAL_LOGIC_OFFSET,
  parseTypedOffset,
  rawImagePartition,
  runRawFlash,
  type RawProgress,
} from './rawFlash';

const GENERIC = '/disk/system.img';
let device: FakeDevice;

beforeAll(inEnglish);
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  device?.uninstall();
  vi.useRealTimers();
});

async function bootImage(items: FixtureItem[] = flashImageItems()): Promise<ImagePacker> {
  serveFiles(device.shell, { [IMAGE_PATH]: bytesFile(buildImage(items)) });
  const packer = new ImagePacker();
  expect(await packer.loadImageFromPath(IMAGE_PATH)).toBe(true);
  return packer;
}

async function run(script: DeviceScript, options: { cancelAt?: (line: string) => boolean; logicOffset?: number } = {}) {
  device = installFakeDevice(script);
  const packer = await bootImage();
  const lines: string[] = [];
  const progress: RawProgress[] = [];
  let cancel = false;
  const outcome = finish(
    runRawFlash({
      bootImage: packer,
      genericImagePath: GENERIC,
      genericSize: 1_000_001,
      logicOffset: options.logicOffset ?? 40960,
      onProgress: (p) => progress.push(p),
      onLog: (level: LogLevel, message: string) => {
        lines.push(`${level}: ${message}`);
        if (options.cancelAt?.(message)) cancel = true;
      },
      isCancelRequested: () => cancel,
    }),
  ).then(
    () => 'done',
    (error: Error) => error.message,
  );
  return { outcome: await outcome, lines, progress };
}

describe('raw flash run', () => {
  it('loads FES and U-Boot, waits for FES mode, writes the file behind the logic offset and reboots', async () => {
    const { outcome, lines, progress } = await run({ mode: 'fel', reconnectAfter: 2, downloadSteps: [0.5, 1] });
    expect(outcome).toBe('done');
    const trace = device.trace();
    expect(trace.filter((l) => /download|tool_mode|fel_exec/.test(l))).toEqual([
      'efex_fel_exec 0x2000',
      'efex_fel_exec 0x4a000000',
      'download_partition_from_file RAW_IMAGE',
      'efex_fes_tool_mode 1 2',
    ]);
    const [request] = device.shell.callsTo('download_partition_from_file') as Array<{ partitionInfo: any }>;
    expect(request.partitionInfo).toMatchObject({
      file_path: GENERIC,
      need_verify: false,
      partition: { name: 'RAW_IMAGE', classname: 'DISK', address: 4294926336, length: 1954 },
    });
    expect(lines).toContain('info: Writing raw image to Flash address 0...');
    expect(lines.filter((l) => l.includes('not switched to FES mode yet'))).toHaveLength(2);
    expect(lines.at(-1)).toBe('success: Flash complete');
    // The write moves the bar from 55 to 95 per cent and names the partition.
    expect(progress).toContainEqual(expect.objectContaining({ percent: 75, currentPartition: 'RAW_IMAGE', partitionPercent: 50 }));
    expect(progress.at(-1)).toMatchObject({ percent: 100 });
  });

  it('stops at the next reconnection try when cancelled, before anything is written', async () => {
    const { outcome } = await run(
      { mode: 'fel', reconnectAfter: 100 },
      { cancelAt: (line) => line.includes('(3/25)') },
    );
    expect(outcome).toBe('Operation cancelled');
    expect(device.trace()).not.toContain('download_partition_from_file RAW_IMAGE');
  });

  it('fails with the reconnection text after 25 tries without FES mode', async () => {
    const { outcome, lines } = await run({ mode: 'fel', reconnectAfter: 1000 });
    expect(outcome).toBe('Device reconnection failed, unable to switch to FES mode');
    expect(lines.filter((l) => l.includes('not switched to FES mode yet'))).toHaveLength(25);
  });

  it('keeps going when the board will not take its next mode', async () => {
    const { outcome, lines } = await run({ mode: 'fel', toolModeRejects: true });
    expect(outcome).toBe('done');
    expect(lines.some((l) => l.startsWith('warn: '))).toBe(true);
  });

  it('fails on a write the device reports as failed', async () => {
    const { outcome } = await run({ mode: 'fel', downloadAnswer: () => ({ success: false }) });
    expect(outcome).toBe('Failed to write raw image');
  });
});

describe('raw image partition', () => {
  it.each([
    [40960, 1, 4294926336n, 1n],
    [2106, 513, 4294965190n, 2n],
    [0, 512, 4294967296n, 1n],
  ])('offset %i, %i bytes → address %s, %s sectors', (offset, size, address, length) => {
    expect(rawImagePartition(offset, size)).toMatchObject({ address, length });
  });
});

describe('logic offset', () => {
  const map = (sdmmc: number | null, nor: number | null): FlashMap =>
    ({
      sdmmc_map: sdmmc === null ? null : { logic_offset: sdmmc },
      nor_map: nor === null ? null : { logic_offset: nor },
    }) as FlashMap;

  it('takes the flash map for the storage type, else the default of that type', () => {
    expect(applyFlashMap(INITIAL_LOGIC_OFFSET, map(8192, null), 'sdmmc')).toEqual({ source: 'boot_dtb', storageType: 'sdmmc', logicOffset: 8192 });
    expect(applyFlashMap(INITIAL_LOGIC_OFFSET, map(null, 100), 'sdmmc')).toEqual({ source: 'manual', storageType: 'sdmmc', logicOffset: 40960 });
    expect(applyFlashMap(INITIAL_LOGIC_OFFSET, map(null, 100), 'nor')).toMatchObject({ source: 'boot_dtb', logicOffset: 100 });
    expect(applyFlashMap(INITIAL_LOGIC_OFFSET, null, 'nor')).toEqual({ source: 'manual', storageType: 'nor', logicOffset: 2106 });
  });

  it.each([
    ['2048x', 2048],
    ['  77', 77],
    ['', null],
    ['-5', null],
    ['abc', null],
  ])('typed %j reads as %j', (text, value) => {
    expect(parseTypedOffset(text)).toBe(value);
  });

  it('finds the flash map in the device tree inside U-Boot when the image has no tree of its own', async () => {
    device = installFakeDevice();
    const tree = new Uint8Array(64);
    tree.set([0xd0, 0x0d, 0xfe, 0xed, 0, 0, 0, 64]);
    const uboot = new Uint8Array(4096);
    uboot.set(tree, 1024);
    const items = flashImageItems({ without: ['sunxi.fex', 'u-boot.fex'] });
    items.push({ filename: 'u-boot.fex', maintype: '12345678', subtype: 'UBOOT_0000000000', data: uboot });
    const packer = await bootImage(items);
    const node = (name: string, properties: unknown[], children: string[] = []) => ({ success: true, message: '', node: { name, path: name, properties, children } });
    device.shell.on('fdt_get_node', ({ data, nodePath }) => {
      if ((data as number[]).length !== 64) return { success: false, message: 'Failed to parse FDT', node: null };
      if (nodePath === '/soc/sunxi_flashmap') return node('sunxi_flashmap', [], ['nor_map']);
      return node('nor_map', [{ name: 'logic_offset', value: null, raw_value: [0, 0, 0x08, 0x3a] }]);
    });
    const found = await findFlashMap(packer);
    expect(found?.from).toBe('uboot');
    expect(found?.map.nor_map?.logic_offset).toBe(2106);
  });
});

describe('disk layout', () => {
  const gptInfo = { header: { disk_guid: 'g', first_usable_lba: 34, last_usable_lba: 99, partition_count: 1, partition_entry_size: 128 }, partitions: [{ name: 'a' }], sector_size: 512, total_size: 4096 };

  it.each([
    ['GPT first', { success: true, gpt_info: gptInfo }, null, 'gpt', 1],
    ['MBR when no GPT', { success: false, gpt_info: null }, { success: true, mbr_info: { disk_signature: 1, partition_count: 2, sector_size: 512, total_size: 9 }, partitions: [{}, {}] }, 'mbr', 2],
    ['raw when neither', { success: false, gpt_info: null }, { success: false, mbr_info: null, partitions: [] }, 'raw', 0],
  ])('%s', async (_, gpt, mbr, type, count) => {
    device = installFakeDevice();
    device.shell.on('parse_gpt_from_file', gpt).on('parse_mbr_from_file', mbr);
    const info = await detectDiskLayout(GENERIC, 512);
    expect([info.type, info.partitions.length]).toEqual([type, count]);
    expect(device.shell.callsTo('parse_gpt_from_file')).toEqual([{ filePath: GENERIC, sectorSize: 512 }]);
  });
});
