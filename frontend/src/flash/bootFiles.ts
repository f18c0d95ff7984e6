// The boot files written after the partitions (boot1, then boot0, chosen by the device's
// boot-file mode and storage type) and the mode the device takes when flashing ends.

import { BootFileMode, StorageType, errorMessage, getStorageTypeFromNum, getSunxiBootFileModeString } from '../formats';
import { FesDataType, VERIFY_VALID_FLAG, type DeviceSession } from '../device/deviceSession';
import { t } from '../i18n';
import type { ProgressManager } from './progress';
import { logLevelOf, type FlashCallbacks, type FlashOptions, type StepCallbacks, stepTools } from './types';

export interface ImageItemRef {
  maintype: string;
  subtype: string;
}

/** The image's item data by maintype and subtype, or null when it has none. */
export type ImageLookup = (maintype: string, subtype: string) => Promise<Uint8Array | null>;

export interface BootFileResult {
  success: boolean;
  size?: number;
  message?: string;
}

const item = (maintype: string, subtype: string): ImageItemRef => ({ maintype, subtype });

export function getBoot1Item(mode: number, storage: number): ImageItemRef | null {
  switch (mode) {
    case BootFileMode.NORMAL:
      return item('12345678', 'UBOOT_0000000000');
    case BootFileMode.TOC:
      return item('12345678', 'TOC1_00000000000');
    case BootFileMode.PKG:
      return item('12345678', storage === StorageType.SPINOR ? 'BOOTPKG-NOR00000' : 'BOOTPKG-00000000');
    default:
      return null;
  }
}

export function getBoot0Item(mode: number, storage: number): ImageItemRef | null {
  if (mode === BootFileMode.NORMAL || mode === BootFileMode.PKG) {
    switch (storage) {
      case StorageType.NAND:
      case StorageType.SPINAND:
        return item('BOOT    ', 'BOOT0_0000000000');
      case StorageType.SDCARD:
      case StorageType.EMMC:
      case StorageType.EMMC3:
      case StorageType.EMMC0:
        return item('12345678', '1234567890BOOT_0');
      case StorageType.SPINOR:
        return item('12345678', '1234567890BNOR_0');
      case StorageType.UFS:
        return item('12345678', '1234567890BUFS_0');
      default:
        return null;
    }
  }
  switch (storage) {
    case StorageType.SDCARD:
    case StorageType.SD1:
      return item('12345678', 'TOC0_SDCARD00000');
    case StorageType.NAND:
    case StorageType.SPINAND:
      return item('12345678', 'TOC0_NAND0000000');
    case StorageType.SPINOR:
      return item('12345678', 'TOC0_SPINOR00000');
    case StorageType.UFS:
      return item('12345678', 'TOC0_UFS00000000');
    default:
      return item('12345678', 'TOC0_00000000000');
  }
}

export const POST_FLASH_ACTION_OPTIONS = [
  { value: 'reboot', label: 'postFlashAction.reboot' },
  { value: 'poweroff', label: 'postFlashAction.shutdown' },
  { value: 'none', label: 'postFlashAction.none' },
] as const;

const hex = (value: number): string => `0x${(value >>> 0).toString(16)}`;
const signed = (value: number): number => value | 0;

/** Sends one boot file under the long time-out and asks the device once whether it took it. */
async function sendBootFile(
  session: DeviceSession,
  data: Uint8Array,
  type: 'boot0' | 'boot1',
  callbacks: StepCallbacks,
  keys: { transferring: string; verifying: string; verifyStatus: string },
): Promise<void> {
  const { progress, log, check } = stepTools(callbacks);
  progress(keys.transferring, 30);
  check();
  await session.fes.setTimeout(60);
  await session.fes.down(data, 0, type);
  await session.fes.setTimeout(1);
  progress(keys.verifying, 70);
  check();
  const answer = await session.fes.verifyStatus(FesDataType[type]);
  // The device's answer only warns: some boards never confirm a boot file they did take.
  if (answer.flag !== VERIFY_VALID_FLAG) log('warn', keys.verifyStatus, { status: hex(answer.flag) });
}

export async function downloadBoot1(
  session: DeviceSession,
  lookup: ImageLookup,
  storage: number,
  callbacks: StepCallbacks = {},
): Promise<BootFileResult> {
  const { progress, log, check } = stepTools(callbacks);
  progress('device.downloadBoot.downloadingBoot1', 0);
  log('info', 'device.downloadBoot.startBoot1');
  check();

  const mode = await session.fes.querySecure();
  log('info', 'device.downloadBoot.secureType', { type: mode });
  const choice = getBoot1Item(mode, storage);
  if (!choice) {
    log('error', 'device.downloadBoot.unsupportedSecureType', { type: mode });
    return { success: false, message: t('device.downloadBoot.unsupportedBootMode', { mode }) };
  }
  log('info', 'device.downloadBoot.boot1Image', { ...choice });
  const data = await lookup(choice.maintype, choice.subtype);
  if (!data) {
    const message = t('device.downloadBoot.boot1NotFound', { subtype: choice.subtype });
    callbacks.onLog?.('error', message);
    return { success: false, message };
  }
  log('info', 'device.downloadBoot.boot1Size', { size: data.length });
  await sendBootFile(session, data, 'boot1', callbacks, {
    transferring: 'device.downloadBoot.transferringBoot1',
    verifying: 'device.downloadBoot.verifyingBoot1',
    verifyStatus: 'device.downloadBoot.boot1VerifyStatus',
  });
  progress('device.downloadBoot.boot1Complete', 100);
  log('info', 'device.downloadBoot.boot1Complete');
  return { success: true, size: data.length };
}

export async function downloadBoot0(
  session: DeviceSession,
  lookup: ImageLookup,
  callbacks: StepCallbacks = {},
): Promise<BootFileResult> {
  const { progress, log, check } = stepTools(callbacks);
  progress('device.downloadBoot.downloadingBoot0', 0);
  log('info', 'device.downloadBoot.startBoot0');
  check();

  const mode = await session.fes.querySecure();
  log('info', 'device.downloadBoot.secureType', { type: getSunxiBootFileModeString(mode) });
  const storage = signed(await session.fes.queryStorage());
  log('info', 'device.downloadBoot.storageTypeLog', { type: getStorageTypeFromNum(storage) });

  const choice = getBoot0Item(mode, storage);
  if (!choice) {
    const message = t('device.downloadBoot.unsupportedStorageType', { type: storage });
    callbacks.onLog?.('error', message);
    return { success: false, message };
  }
  log('info', 'device.downloadBoot.boot0Image', { ...choice });
  const notFound = t('device.downloadBoot.boot0NotFound', { subtype: choice.subtype });
  let data = await lookup(choice.maintype, choice.subtype);
  if (!data) {
    const fallback = getBoot0Item(mode, StorageType.AUTO);
    if (!fallback) {
      callbacks.onLog?.('error', notFound);
      return { success: false, message: notFound };
    }
    const values = { subtype: choice.subtype, fallback: fallback.subtype };
    log('warn', 'device.downloadBoot.boot0NotFoundFallback', values);
    data = await lookup(fallback.maintype, fallback.subtype);
    if (!data) {
      log('error', 'device.downloadBoot.boot0NotFoundFallback', values);
      return { success: false, message: notFound };
    }
  }
  log('info', 'device.downloadBoot.boot0Size', { size: data.length });
  await sendBootFile(session, data, 'boot0', callbacks, {
    transferring: 'device.downloadBoot.transferringBoot0',
    verifying: 'device.downloadBoot.verifyingBoot0',
    verifyStatus: 'device.downloadBoot.boot0VerifyStatus',
  });
  progress('device.downloadBoot.boot0Complete', 100);
  log('info', 'device.downloadBoot.boot0Complete');
  return { success: true, size: data.length };
}

/** A sub-procedure's progress p drawn into [offset, offset + 50]. */
function halfScaled(callbacks: StepCallbacks, offset: number): StepCallbacks {
  return {
    ...callbacks,
    onProgress: (label, percent) =>
      callbacks.onProgress?.(label, percent === undefined ? undefined : offset + percent * 0.5),
  };
}

export async function downloadBoot(
  session: DeviceSession,
  lookup: ImageLookup,
  callbacks: StepCallbacks = {},
): Promise<{ boot0Result: BootFileResult; boot1Result: BootFileResult }> {
  const { progress, log, check } = stepTools(callbacks);
  log('info', 'device.downloadBoot.startBoot0Boot1');
  check();
  const storage = signed(await session.fes.queryStorage());

  progress('device.downloadBoot.downloadBoot1', 0);
  const boot1Result = await downloadBoot1(session, lookup, storage, halfScaled(callbacks, 0));
  if (!boot1Result.success) return { boot1Result, boot0Result: { success: false } };

  check();
  progress('device.downloadBoot.downloadBoot0', 50);
  const boot0Result = await downloadBoot0(session, lookup, halfScaled(callbacks, 50));
  progress('device.downloadBoot.boot0Boot1Complete', 100);
  return { boot0Result, boot1Result };
}

export async function setDeviceNextMode(
  session: DeviceSession,
  action: string,
  callbacks: Pick<StepCallbacks, 'onLog'>,
): Promise<{ success: boolean; message?: string }> {
  const log = (level: 'info' | 'error', key: string, values?: Record<string, unknown>) =>
    callbacks.onLog?.(level, t(key, values));
  const next = action === 'reboot' || action === 'poweroff' ? action : null;
  log('info', 'device.setDeviceNextMode.settingMode', {
    action,
    mode: next === null ? 'NORMAL' : next.toUpperCase(),
  });
  if (next === null) {
    log('info', 'device.setDeviceNextMode.keepCurrentState');
    return { success: true };
  }
  try {
    await session.fes.toolMode('normal', next);
  } catch (error) {
    const message = t('device.setDeviceNextMode.failed', { error: errorMessage(error) });
    callbacks.onLog?.('error', message);
    return { success: false, message };
  }
  log('info', next === 'reboot' ? 'device.setDeviceNextMode.willReboot' : 'device.setDeviceNextMode.willPoweroff');
  return { success: true };
}

/** The set-mode stage: a device that will not take its next mode does not fail the run. */
export async function runSetModeStage(
  session: DeviceSession,
  options: FlashOptions,
  callbacks: FlashCallbacks,
  progress: ProgressManager,
): Promise<void> {
  progress.nextStage('set_mode');
  const result = await setDeviceNextMode(session, options.postFlashAction, {
    onLog: (level, message) => callbacks.onLog(logLevelOf(level), message),
  });
  if (!result.success) {
    callbacks.onLog('warn', result.message || t('flashManager.fesHandler.setModeFailed'));
  }
  progress.completeStage();
}
