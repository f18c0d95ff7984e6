// Range reads over one firmware image: a file opened through the platform, or bytes in
// memory. Images are several GiB, so nothing here ever holds more than the range asked for.

export interface ImageSource {
  /** Total size in bytes. */
  readonly size: number;
  /** Exactly `length` bytes from `offset`, or a rejection; never a short, zero-padded buffer. */
  read(offset: number, length: number): Promise<Uint8Array>;
  close(): Promise<void>;
}

export function rangeError(offset: number, length: number, size: number): Error {
  return new Error(
    `Read of ${length} bytes at offset ${offset} lies beyond the end of the image (${size} bytes)`,
  );
}

export function shortReadError(offset: number, length: number, got: number): Error {
  return new Error(`Short read at offset ${offset}: got ${got} of ${length} bytes`);
}

export function checkRange(offset: number, length: number, size: number): void {
  if (!Number.isSafeInteger(offset) || !Number.isSafeInteger(length) || offset < 0 || length < 0) {
    throw new Error(`Invalid read range: offset ${offset}, length ${length}`);
  }
  if (offset + length > size) throw rangeError(offset, length, size);
}

export function memorySource(bytes: Uint8Array): ImageSource {
  return {
    size: bytes.length,
    async read(offset, length) {
      checkRange(offset, length, bytes.length);
      return bytes.slice(offset, offset + length);
    },
    async close() {},
  };
}
