// The flash map "/soc/sunxi_flashmap" of a device tree: where the logical area of the
// device's storage begins, and where the boot areas lie.

import { readBeU32 } from './bytes';
import { getDtbNode, type FdtNode } from './fdt';

const FLASH_MAP_PATH = '/soc/sunxi_flashmap';

const SDMMC_FIELDS = [
  'logic_offset',
  'boot_param_start',
  'boot_param_size',
  'uboot_start',
  'uboot_size',
  'uboot_bak_start',
  'uboot_bak_size',
  'secure_storage_start',
  'secure_storage_size',
  'tuning_data_start',
  'tuning_data_size',
] as const;

const NOR_FIELDS = [
  'flash_size',
  'logic_offset',
  'secure_logic_offset',
  'rtos_logic_offset',
  'rtos_secure_logic_offset',
  'boot_param_start',
  'boot_param_size',
  'uboot_start',
  'uboot_size',
  'boot0_start',
] as const;

export type SdmmcMap = Record<(typeof SDMMC_FIELDS)[number], number | null>;
export type NorMap = Record<(typeof NOR_FIELDS)[number], number | null>;

export interface FlashMap {
  sdmmc_map: SdmmcMap | null;
  nor_map: NorMap | null;
}

/** The first four bytes of the property as a big-endian u32, or null. */
function propertyU32(node: FdtNode, name: string): number | null {
  const raw = node.properties?.find((property) => property.name === name)?.raw_value;
  if (!raw || raw.length < 4) return null;
  return readBeU32(Uint8Array.from(raw.slice(0, 4)), 0);
}

function readFields<F extends string>(node: FdtNode, fields: readonly F[]): Record<F, number | null> {
  const map = {} as Record<F, number | null>;
  for (const field of fields) map[field] = propertyU32(node, field);
  return map;
}

/** null when the blob holds no flash map; never throws. */
export async function readFlashMap(data: Uint8Array): Promise<FlashMap | null> {
  let node: FdtNode;
  try {
    node = await getDtbNode(data, FLASH_MAP_PATH);
  } catch {
    return null;
  }
  const map: FlashMap = { sdmmc_map: null, nor_map: null };
  for (const entry of node.children ?? []) {
    const path = entry.startsWith('/') ? entry : `${FLASH_MAP_PATH}/${entry}`;
    let child: FdtNode;
    try {
      child = await getDtbNode(data, path);
    } catch {
      continue;
    }
    if (child.name === 'sdmmc_map') map.sdmmc_map = readFields(child, SDMMC_FIELDS);
    else if (child.name === 'nor_map') map.nor_map = readFields(child, NOR_FIELDS);
  }
  return map;
}
