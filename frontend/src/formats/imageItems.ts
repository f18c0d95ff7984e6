// The image items that the workflow and the pages need, by name and by subtype.

import type { ImagePacker } from './imagePacker';
import { t } from '../i18n';

export interface ImageItem {
  name: string;
  maintype: string;
  subtype: string;
  /** Translation key of the item's description. */
  description: string;
}

const ROWS: Array<[string, string, string]> = [
  ['fes', 'FES     ', 'FES_1-0000000000'],
  ['uboot', '12345678', 'UBOOT_0000000000'],
  ['uboot_crash', '12345678', 'UBOOT_CRASH_0000'],
  ['mbr', '12345678', '1234567890___MBR'],
  ['gpt', '12345678', '1234567890___GPT'],
  ['sys_config', 'COMMON  ', 'SYS_CONFIG100000'],
  ['sys_config_bin', 'COMMON  ', 'SYS_CONFIG_BIN00'],
  ['sys_partition', 'COMMON  ', 'SYS_CONFIG000000'],
  ['board_config', 'COMMON  ', 'BOARD_CONFIG_BIN'],
  ['dtb', 'COMMON  ', 'DTB_CONFIG000000'],
  ['boot0_card', '12345678', '1234567890BOOT_0'],
  ['boot0_nor', '12345678', '1234567890BNOR_0'],
  ['bootpkg', 'BOOTPKG ', 'BOOTPKG-00000000'],
  ['bootpkg_nor', 'BOOTPKG ', 'BOOTPKG-NOR00000'],
  ['pc_plugin', 'XXXXXXXX', 'XXXXXXXXXXXXXXXX'],
  ['card_plugin', '12345678', '1234567890CARDTL'],
  ['card_script', '12345678', '1234567890SCRIPT'],
];

export const IMAGE_ITEMS: readonly ImageItem[] = ROWS.map(([name, maintype, subtype]) => ({
  name,
  maintype,
  subtype,
  description: `imageData.${name}`,
}));

export const IMAGE_ITEMS_BY_NAME: ReadonlyMap<string, ImageItem> = new Map(
  IMAGE_ITEMS.map((item) => [item.name, item]),
);

export const IMAGE_ITEM_DESCRIPTIONS_BY_SUBTYPE: ReadonlyMap<string, string> = new Map(
  IMAGE_ITEMS.map((item) => [item.subtype, item.description]),
);

export const SECURE_TOC_MAINTYPE = '12345678';
export const SECURE_TOC_SUBTYPE = 'TOC1_00000000000';

export async function getImageItemData(
  packer: ImagePacker,
  name: string,
): Promise<Uint8Array | null> {
  const item = IMAGE_ITEMS_BY_NAME.get(name);
  return item ? packer.getFileDataByMaintypeSubtype(item.maintype, item.subtype) : null;
}

export async function hasImageItem(packer: ImagePacker, name: string): Promise<boolean> {
  return (await getImageItemData(packer, name)) !== null;
}

export const getFesData = (packer: ImagePacker) => getImageItemData(packer, 'fes');
export const getUbootData = (packer: ImagePacker) => getImageItemData(packer, 'uboot');
export const getMbrData = (packer: ImagePacker) => getImageItemData(packer, 'mbr');
export const getSysConfigData = (packer: ImagePacker) => getImageItemData(packer, 'sys_config');
export const getSysConfigBinData = (packer: ImagePacker) =>
  getImageItemData(packer, 'sys_config_bin');
export const getBoardConfigData = (packer: ImagePacker) => getImageItemData(packer, 'board_config');
export const getDtbData = (packer: ImagePacker) => getImageItemData(packer, 'dtb');
export const getSysPartitionData = (packer: ImagePacker) =>
  getImageItemData(packer, 'sys_partition');

/** The description of the item with this subtype in the current UI language, or null. */
export function getItemDescription(subtype: string): string | null {
  const key = IMAGE_ITEM_DESCRIPTIONS_BY_SUBTYPE.get(subtype);
  return key ? t(key) : null;
}

/** null without a TOC1 record; a record of 8 bytes is the placeholder of a non-secure image. */
export function isSecureImage(packer: ImagePacker): boolean | null {
  const info = packer.getFileInfoByMaintypeSubtype(SECURE_TOC_MAINTYPE, SECURE_TOC_SUBTYPE);
  if (!info) return null;
  return info.length !== 8;
}
