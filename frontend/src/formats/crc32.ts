// CRC-32/ISO-HDLC (reflected polynomial 0xEDB88320), as the partition table stores it.

const TABLE: Uint32Array = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** CRC-32 of bytes start … end of the buffer. */
export function crc32(bytes: Uint8Array, start = 0): number {
  let register = 0xffffffff;
  for (let i = start; i < bytes.length; i++) {
    register = (register >>> 8) ^ TABLE[(register ^ bytes[i]) & 0xff];
  }
  return (register ^ 0xffffffff) >>> 0;
}
