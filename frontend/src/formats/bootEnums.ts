// Numbers that the workflow and the device exchange about boot programs and storage.

export const UbootWorkMode = {
  NORMAL: 0,
  USB_PRODUCT: 0x10,
  USB_BURN: 0x11,
  CARD_BURN: 0x12,
} as const;
export type UbootWorkMode = (typeof UbootWorkMode)[keyof typeof UbootWorkMode];

export const StorageType = {
  NAND: 0,
  SDCARD: 1,
  EMMC: 2,
  SPINOR: 3,
  EMMC3: 4,
  SPINAND: 5,
  SD1: 6,
  EMMC0: 7,
  UFS: 8,
  AUTO: -1,
} as const;
export type StorageType = (typeof StorageType)[keyof typeof StorageType];

export const STORAGE_TYPE_TEXTS: ReadonlyMap<number, string> = new Map([
  [StorageType.NAND, 'NAND'],
  [StorageType.SDCARD, 'SDCard'],
  [StorageType.EMMC, 'eMMC'],
  [StorageType.SPINOR, 'SPI NOR'],
  [StorageType.EMMC3, 'eMMC3'],
  [StorageType.SPINAND, 'SPI NAND'],
  [StorageType.SD1, 'SDCard1'],
  [StorageType.EMMC0, 'eMMC0'],
  [StorageType.UFS, 'UFS'],
  [StorageType.AUTO, 'Auto'],
]);

export const BootFileMode = {
  NORMAL: 0,
  TOC: 1,
  RESERVED0: 2,
  RESERVED1: 3,
  PKG: 4,
} as const;
export type BootFileMode = (typeof BootFileMode)[keyof typeof BootFileMode];

const BOOT_FILE_MODE_TEXTS: ReadonlyMap<number, string> = new Map([
  [BootFileMode.NORMAL, 'Normal Boot File'],
  [BootFileMode.TOC, 'TOC Boot File'],
  [BootFileMode.RESERVED0, 'Reserved Boot File 0'],
  [BootFileMode.RESERVED1, 'Reserved Boot File 1'],
  [BootFileMode.PKG, 'Boot Package File'],
]);

export function getSunxiBootFileModeString(mode: number): string {
  return BOOT_FILE_MODE_TEXTS.get(mode) ?? 'Unknown Boot File Type';
}

export const ToolMode = {
  NORMAL: 1,
  REBOOT: 2,
  POWEROFF: 3,
  REUPDATE: 4,
  BOOT: 5,
} as const;
export type ToolMode = (typeof ToolMode)[keyof typeof ToolMode];

/** The enumeration name of a value, or "Unknown". */
export function enumName(enumeration: Record<string, number>, value: number): string {
  return Object.keys(enumeration).find((name) => enumeration[name] === value) ?? 'Unknown';
}
