// Locates a device tree inside a larger blob such as the U-Boot item.

import { readBeU32 } from './bytes';

export const FDT_MAGIC = 0xd00dfeed;

export interface DtbLocation {
  offset: number;
  size: number;
}

/**
 * The last tree in the blob: positions are tried from the end down in steps of 4, aligned
 * to the blob's end, and a magic counts only with a size that fits what follows it.
 */
export function findDtb(data: Uint8Array): DtbLocation | null {
  for (let p = data.length - 4; p >= 0; p -= 4) {
    if (data.length - p < 8 || readBeU32(data, p) !== FDT_MAGIC) continue;
    const size = readBeU32(data, p + 4);
    if (size > 0 && size <= data.length - p) return { offset: p, size };
  }
  return null;
}

export function extractDtb(data: Uint8Array): Uint8Array | null {
  const location = findDtb(data);
  return location ? data.slice(location.offset, location.offset + location.size) : null;
}
