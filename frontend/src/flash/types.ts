// Records shared by the flash manager, the stage procedures and the flashing pages.

import type { SysPartitionEntry } from '../formats';
import type { DeviceSession } from '../device/deviceSession';
import type { PopupType } from '../device/callbackManager';
import { t } from '../i18n';
import type { FlashProgress } from './progress';

export type FlashMode =
  | 'bootloader'
  | 'partition'
  | 'keep_data'
  | 'partition_erase'
  | 'full_erase'
  | 'erase_only';

export type PostFlashAction = 'reboot' | 'poweroff' | 'none';

export interface FlashOptions {
  mode: FlashMode;
  /** Only in mode "partition": the partitions to write; absent means no filter. */
  partitions?: string[];
  verifyDownload: boolean;
  postFlashAction: PostFlashAction;
  /** Partition table bytes used in place of the image's own. */
  mbrData?: Uint8Array;
  /** Used in place of the image's sys_partition text when non-empty. */
  partitionConfig?: SysPartitionEntry[];
}

export type LogLevel = 'info' | 'warn' | 'error' | 'success';

export interface LogEntry {
  timestamp: Date;
  level: LogLevel;
  message: string;
}

export interface FlashCallbacks {
  onProgress(progress: FlashProgress): void;
  onLog(level: LogLevel, message: string): void;
  onComplete(success: boolean): void;
  onRescan(): void;
  checkCancelled(): void;
  onShowPopup?(type: PopupType, title: string, message: string): void;
}

/** What the inner procedures (DRAM, U-Boot, erase flag, boot files) report through. */
export interface StepCallbacks {
  onProgress?(label: string, percent?: number): void;
  onLog?(level: 'info' | 'warn' | 'error', message: string): void;
  checkCancelled?(): void;
}

export interface StageResult {
  success: boolean;
  message?: string;
  newContext?: DeviceSession;
}

export class CancelledError extends Error {
  constructor() {
    super(t('flashManager.cancelled'));
    this.name = 'CancelledError';
  }
}

export const READY_DEVICE_MODES: readonly string[] = ['fel', 'srv', 'adb'];

export const FLASH_MODE_LABELS: Readonly<Record<FlashMode, string>> = {
  bootloader: 'flashMode.bootloader',
  partition: 'flashMode.partition',
  keep_data: 'flashMode.keep_data',
  partition_erase: 'flashMode.partition_erase',
  full_erase: 'flashMode.full_erase',
  erase_only: 'flashMode.erase_only',
};

export const LOG_LEVEL_LABELS: Readonly<Record<LogLevel, string>> = {
  info: 'INFO',
  warn: 'WARN',
  error: 'ERRO',
  success: 'OKAY',
};

/** Download and step log levels as log lines carry them: anything unknown is info. */
export function logLevelOf(level: string): 'info' | 'warn' | 'error' {
  return level === 'error' || level === 'warn' ? level : 'info';
}

export const failure = (message: string): StageResult => ({ success: false, message });

/** Step callbacks of a stage: progress goes to the stage, log lines to the run. */
export function stepCallbacks(
  callbacks: FlashCallbacks,
  updateStageProgress: (percent: number, label: string) => void,
): StepCallbacks {
  return {
    onProgress: (label, percent) => {
      if (percent !== undefined) updateStageProgress(percent, label);
    },
    onLog: (level, message) => callbacks.onLog(logLevelOf(level), message),
    checkCancelled: () => callbacks.checkCancelled(),
  };
}

/** Translated progress, log and cancellation helpers of an inner procedure. */
export function stepTools(callbacks: StepCallbacks) {
  return {
    progress: (key: string, percent: number, values?: Record<string, unknown>) =>
      callbacks.onProgress?.(t(key, values), percent),
    log: (level: 'info' | 'warn' | 'error', key: string, values?: Record<string, unknown>) =>
      callbacks.onLog?.(level, t(key, values)),
    check: () => callbacks.checkCancelled?.(),
  };
}

/** A run's log line from a translation key. */
export function runLogger(callbacks: FlashCallbacks) {
  return (level: LogLevel, key: string, values?: Record<string, unknown>) =>
    callbacks.onLog(level, t(key, values));
}
