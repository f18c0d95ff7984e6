// Number, size, time and device texts for logs and views.

export function formatSize(bytes: number | bigint): string {
  const count = Number(bytes);
  if (count < 1024) return `${count} B`;
  if (count < 1024 ** 2) return `${(count / 1024).toFixed(2)} KB`;
  if (count < 1024 ** 3) return `${(count / 1024 ** 2).toFixed(2)} MB`;
  return `${(count / 1024 ** 3).toFixed(2)} GB`;
}

function unsignedBigInt(value: number | bigint): bigint {
  if (typeof value === 'bigint') return value < 0n ? BigInt.asUintN(64, value) : value;
  const whole = Math.trunc(value);
  // A negative number here is a signed 32-bit field; show its unsigned bit pattern.
  return whole < 0 ? BigInt(whole >>> 0) : BigInt(whole);
}

/** "0x" and upper-case digits padded to width; longer values are not cut. */
export function toHex(value: number | bigint, width = 8): string {
  return `0x${unsignedBigInt(value).toString(16).toUpperCase().padStart(width, '0')}`;
}

export function formatChipVersion(chipVersion: number): string {
  return toHex(chipVersion, 8);
}

/** The FES service answers with this chip version whatever the chip is. */
const FES_CHIP_VERSION = 0x161000;

export function deviceDisplayName(chipVersion: number): string {
  return chipVersion === FES_CHIP_VERSION ? 'FES Devices' : `FEL Device (${toHex(chipVersion, 8)})`;
}

// Log lists format the time of every line they draw. toLocaleTimeString with options builds
// a new formatter, and the engine's native part of it, on each call; one formatter each, made
// once, gives the same texts.
const CLOCK = new Intl.DateTimeFormat('zh-CN', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
const CLOCK_24 = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: 'numeric', second: 'numeric', hour12: false });

export function formatClockTime(date: Date): string {
  return CLOCK.format(date);
}

export function formatClockTime24(date: Date): string {
  return CLOCK_24.format(date);
}

export function formatUnixTime(seconds: number | bigint | null | undefined): string {
  if (seconds === null || seconds === undefined || Number(seconds) === 0) return '-';
  return new Date(Number(seconds) * 1000).toLocaleString();
}
