// The device client's error: what every rejected device command becomes on the page.

import { errorMessage } from '../formats/util';

export const EfexErrorCode = {
  SUCCESS: 0,
  INVALID_PARAM: -1,
  NULL_PTR: -2,
  MEMORY: -3,
  NOT_SUPPORT: -4,
  USB_INIT: -10,
  USB_DEVICE_NOT_FOUND: -11,
  USB_OPEN: -12,
  USB_TRANSFER: -13,
  USB_TIMEOUT: -14,
  PROTOCOL: -20,
  INVALID_RESPONSE: -21,
  UNEXPECTED_STATUS: -22,
  INVALID_STATE: -30,
  INVALID_DEVICE_MODE: -31,
  OPERATION_FAILED: -32,
  DEVICE_BUSY: -33,
  DEVICE_NOT_READY: -34,
  FLASH_ACCESS: -40,
  FLASH_SIZE_PROBE: -41,
  FLASH_SET_ONOFF: -42,
  VERIFICATION: -50,
  CRC_MISMATCH: -51,
  FILE_OPEN: -60,
  FILE_READ: -61,
  FILE_WRITE: -62,
  FILE_SIZE: -63,
  NO_FREE_SLOT: -100,
  INVALID_HANDLE: -101,
  DEVICE_NOT_OPEN: -102,
  TIMEOUT: -110,
} as const;
export type EfexErrorCode = (typeof EfexErrorCode)[keyof typeof EfexErrorCode];

const TABLE: Array<[number, string, string]> = [
  [-1, 'InvalidParam', 'Invalid parameter'],
  [-2, 'NullPtr', 'Null pointer error'],
  [-3, 'Memory', 'Memory allocation error'],
  [-4, 'NotSupported', 'Operation not supported'],
  [-10, 'UsbInit', 'USB initialization failed'],
  [-11, 'UsbDeviceNotFound', 'Device not found'],
  [-12, 'UsbOpen', 'Failed to open device'],
  [-13, 'UsbTransfer', 'USB transfer failed'],
  [-14, 'UsbTimeout', 'USB transfer timeout'],
  [-20, 'Protocol', 'Protocol error'],
  [-21, 'InvalidResponse', 'Invalid response from device'],
  [-22, 'UnexpectedStatus', 'Unexpected status code'],
  [-30, 'InvalidState', 'Invalid device state'],
  [-31, 'InvalidDeviceMode', 'Invalid device mode'],
  [-32, 'OperationFailed', 'Operation failed'],
  [-33, 'DeviceBusy', 'Device is busy'],
  [-34, 'DeviceNotReady', 'Device not ready'],
  [-40, 'FlashAccess', 'Flash access error'],
  [-41, 'FlashSizeProbe', 'Flash size probing failed'],
  [-42, 'FlashSetOnOff', 'Failed to set flash on/off'],
  [-50, 'Verification', 'Verification failed'],
  [-51, 'CrcMismatch', 'CRC mismatch error'],
  [-60, 'FileOpen', 'Failed to open file'],
  [-61, 'FileRead', 'Failed to read file'],
  [-62, 'FileWrite', 'Failed to write file'],
  [-63, 'FileSize', 'File size error'],
  [-100, 'NoFreeSlot', 'No free device slot available'],
  [-101, 'InvalidHandle', 'Invalid device handle'],
  [-102, 'DeviceNotOpen', 'Device not opened'],
  [-110, 'Timeout', 'Operation timeout'],
];

export const EFEX_ERROR_NAMES: Readonly<Record<number, string>> = Object.fromEntries(
  TABLE.map(([code, name]) => [code, name]),
);
export const EFEX_ERROR_MESSAGES: Readonly<Record<number, string>> = Object.fromEntries(
  TABLE.map(([code, , message]) => [code, message]),
);

/** The error record with which device and download commands reject. */
export interface EfexErrorData {
  code: number;
  name: string;
  message: string;
}

const PREFIX = 'EfexError[';

export class EfexError extends Error {
  readonly code: number;

  constructor(code: number, kindName: string, message: string) {
    super(message);
    this.code = code;
    this.name = `${PREFIX}${kindName}]`;
  }

  static fromData(record: EfexErrorData): EfexError {
    return new EfexError(record.code, record.name, record.message);
  }

  static fromCode(code: number, message?: string): EfexError {
    return new EfexError(
      code,
      EFEX_ERROR_NAMES[code] ?? 'Unknown',
      message ?? EFEX_ERROR_MESSAGES[code] ?? `Unknown error code: ${code}`,
    );
  }

  isInvalidParam(): boolean {
    return this.code === EfexErrorCode.INVALID_PARAM;
  }
  isDeviceNotFound(): boolean {
    return this.code === EfexErrorCode.USB_DEVICE_NOT_FOUND;
  }
  isTimeout(): boolean {
    return this.code === EfexErrorCode.USB_TIMEOUT || this.code === EfexErrorCode.TIMEOUT;
  }
  isDeviceBusy(): boolean {
    return this.code === EfexErrorCode.DEVICE_BUSY;
  }
  isDeviceNotReady(): boolean {
    return this.code === EfexErrorCode.DEVICE_NOT_READY;
  }
  isUsbError(): boolean {
    return this.code >= -14 && this.code <= -10;
  }
  isProtocolError(): boolean {
    return this.code >= -22 && this.code <= -20;
  }
  isFlashError(): boolean {
    return this.code >= -42 && this.code <= -40;
  }
  isFileError(): boolean {
    return this.code >= -63 && this.code <= -60;
  }
  isError(): boolean {
    return this.code !== 0;
  }


  override toString(): string {
    return `${this.name} (${this.code}): ${this.message}`;
  }

  toJSON(): EfexErrorData {
    return { code: this.code, name: this.name.replace(PREFIX, '').replace(']', ''), message: this.message };
  }
}

export function isEfexError(value: unknown): value is EfexError {
  return value instanceof EfexError;
}

/** A failure as log lines and popups name it: an `EfexError` in its text form, else its message. */
export function errorText(error: unknown): string {
  return isEfexError(error) ? error.toString() : errorMessage(error);
}

function isErrorRecord(value: unknown): value is EfexErrorData {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.code === 'number' &&
    typeof record.name === 'string' &&
    typeof record.message === 'string'
  );
}

/**
 * What a rejected device command becomes. Error records become `EfexError`s; the bridge's own
 * rejections (malformed arguments, an unknown command) are plain texts, which become ordinary
 * errors carrying that text rather than an `EfexError` without a kind.
 */
export function fromRejection(rejection: unknown): Error {
  if (rejection instanceof Error) return rejection;
  if (isErrorRecord(rejection)) return EfexError.fromData(rejection);
  if (typeof rejection === 'string') return new Error(rejection);
  return new Error(JSON.stringify(rejection) ?? String(rejection));
}
