// A small but complete firmware image for workflow tests: FES program, U-Boot with its
// configuration items, partition table, sys_partition and sys_config texts, partition
// payloads and boot files, served to the fake shell's file system.

import { MbrBuilder, encodeFixedString, writeU32LE, type PartitionInfo } from '../../formats';
import { buildImage, bytesFile, serveFiles, type FixtureItem } from '../../formats/testing/imageFixture';
import type { FakeShell } from '../../platform/testing';

export const IMAGE_PATH = '/images/board.img';
export const FES_RUN_ADDR = 0x2000;
export const FES_RET_ADDR = 0x7210;
export const UBOOT_RUN_ADDR = 0x4a000000;

function fesProgram(length: number): Uint8Array {
  const fes = new Uint8Array(length);
  fes.set(encodeFixedString('eGON.BT0', 8), 4);
  writeU32LE(fes, 28, FES_RET_ADDR);
  writeU32LE(fes, 32, FES_RUN_ADDR);
  return fes;
}

export function ubootProgram(length: number): Uint8Array {
  const uboot = new Uint8Array(length).map((_, i) => (i * 7) & 0xff);
  uboot.set(encodeFixedString('uboot', 8), 4);
  writeU32LE(uboot, 44, UBOOT_RUN_ADDR);
  return uboot;
}

const filled = (length: number, value: number) => new Uint8Array(length).fill(value);
const text = (s: string) => new TextEncoder().encode(s);

function partition(name: string, address: number, length: number): PartitionInfo {
  return {
    name,
    classname: 'DISK',
    address: BigInt(address),
    length: BigInt(length),
    user_type: 0x8000,
    keydata: 0,
    readonly: false,
  };
}

/** boot-resource, env, boot and rootfs carry data (rootfs is UBIFS); private and UDISK none. */
export const PARTITIONS = ['boot-resource', 'env', 'boot', 'rootfs', 'private', 'UDISK'];

export function partitionTable(names = PARTITIONS): Uint8Array {
  const builder = new MbrBuilder();
  names.forEach((name, i) => builder.addPartition(partition(name, 0x8000 + i * 0x8000, 0x8000)));
  return builder.serialize();
}

const SYS_PARTITION = `[mbr]
size = 16384
[partition_start]
[partition]
    name         = boot-resource
    size         = 32768
    downloadfile = "boot-resource.fex"
[partition]
    name         = env
    size         = 32768
    downloadfile = "env.fex"
[partition]
    name         = boot
    size         = 32768
    downloadfile = "boot.fex"
[partition]
    name         = rootfs
    size         = 32768
    downloadfile = "rootfs.fex"
[partition]
    name         = private
    size         = 32768
[partition]
    name         = UDISK
`;

export interface ImageOptions {
  /** Items to leave out, by file name. */
  without?: string[];
  /** sys_config storage type line; null leaves the line out. */
  storageType?: number | null;
  extra?: FixtureItem[];
}

export function flashImageItems(options: ImageOptions = {}): FixtureItem[] {
  const rootfs = filled(300, 0);
  rootfs.set([0x31, 0x18, 0x10, 0x06]);
  const storage = options.storageType === undefined ? 2 : options.storageType;
  const items: FixtureItem[] = [
    { filename: 'fes1.fex', maintype: 'FES     ', subtype: 'FES_1-0000000000', data: fesProgram(200) },
    { filename: 'u-boot.fex', maintype: '12345678', subtype: 'UBOOT_0000000000', data: ubootProgram(2048) },
    { filename: 'sunxi.fex', maintype: 'COMMON  ', subtype: 'DTB_CONFIG000000', data: filled(100, 0xd7) },
    { filename: 'sys_config.bin', maintype: 'COMMON  ', subtype: 'SYS_CONFIG_BIN00', data: filled(64, 0x5c) },
    { filename: 'board.fex', maintype: 'COMMON  ', subtype: 'BOARD_CONFIG_BIN', data: filled(32, 0xb0) },
    {
      filename: 'sys_config.fex',
      maintype: 'COMMON  ',
      subtype: 'SYS_CONFIG100000',
      data: text(storage === null ? '[target]\nburn_key = 0\n' : `[target]\nstorage_type = ${storage}\n`),
    },
    { filename: 'sys_partition.fex', maintype: 'COMMON  ', subtype: 'SYS_CONFIG000000', data: text(SYS_PARTITION) },
    { filename: 'sunxi_mbr.fex', maintype: '12345678', subtype: '1234567890___MBR', data: partitionTable() },
    { filename: 'boot-resource.fex', maintype: 'RFSFAT16', subtype: 'BOOT-RESOURCE_FE', data: filled(100, 1) },
    { filename: 'env.fex', maintype: 'RFSFAT16', subtype: 'ENV_FEX000000000', data: filled(100, 2) },
    { filename: 'boot.fex', maintype: 'RFSFAT16', subtype: 'BOOT_FEX00000000', data: filled(300, 3) },
    { filename: 'rootfs.fex', maintype: 'RFSFAT16', subtype: 'ROOTFS_FEX000000', data: rootfs },
    { filename: 'boot0_sdcard.fex', maintype: '12345678', subtype: '1234567890BOOT_0', data: filled(96, 0xb0) },
  ];
  return [...items.filter((item) => !options.without?.includes(item.filename)), ...(options.extra ?? [])];
}

/** Serves the image at IMAGE_PATH and answers stat of external files by the given sizes. */
export function serveImage(shell: FakeShell, options: ImageOptions = {}): Uint8Array {
  const image = buildImage(flashImageItems(options));
  serveFiles(shell, { [IMAGE_PATH]: bytesFile(image) });
  return image;
}
