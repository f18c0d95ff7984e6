const UNITS: [number, string][] = [
  [1024 ** 3, 'GB'],
  [1024 ** 2, 'MB'],
  [1024, 'KB'],
];

/** Bytes in the page's size format: 1023 B, 1.50 KB, 12.00 MB. */
export function formatByteSize(bytes: number): string {
  for (const [scale, unit] of UNITS) if (bytes >= scale) return `${(bytes / scale).toFixed(2)} ${unit}`;
  return `${bytes} B`;
}
