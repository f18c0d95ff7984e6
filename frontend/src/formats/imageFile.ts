// An image file opened through the platform's file system, read by ranges. Each range is a
// seek and reads into one buffer of exactly that size; the pairs are chained so that two
// callers can never interleave a seek of one with the read of the other.

import { fs } from '../platform';
import { checkRange, shortReadError, type ImageSource } from './imageSource';

export async function openImageFile(path: string): Promise<ImageSource> {
  const handle = await fs.open(path, { read: true });
  let size: number;
  try {
    size = (await handle.stat()).size;
  } catch (error) {
    await handle.close().catch(() => {});
    throw error;
  }
  let queue: Promise<unknown> = Promise.resolve();

  async function readRange(offset: number, length: number): Promise<Uint8Array> {
    checkRange(offset, length, size);
    const buffer = new Uint8Array(length);
    if (length === 0) return buffer;
    await handle.seek(offset, fs.SeekMode.Start);
    let filled = 0;
    while (filled < length) {
      const part = filled === 0 ? buffer : buffer.subarray(filled);
      const count = await handle.read(part);
      if (count === null || count === 0) throw shortReadError(offset, length, filled);
      filled += count;
    }
    return buffer;
  }

  return {
    size,
    read(offset, length) {
      const result = queue.then(() => readRange(offset, length));
      queue = result.catch(() => {});
      return result;
    },
    close: () => handle.close(),
  };
}
