// Drives a flash run under fake timers and collects what it reports.

import { vi } from 'vitest';
import { changeLanguage, initI18n } from '../../i18n';
import type { FlashManager } from '../flashManager';
import type { FlashProgress } from '../progress';
import type { ScannedDevice } from '../../device/deviceSession';
import type { FlashMode, FlashOptions, LogEntry } from '../types';

/** Advances fake time until the promise settles; the workflow's waits are all page timers. */
export async function finish<T>(promise: Promise<T>): Promise<T> {
  let done = false;
  const tracked = promise.finally(() => {
    done = true;
  });
  tracked.catch(() => {});
  for (let i = 0; i < 2000 && !done; i++) await vi.advanceTimersByTimeAsync(250);
  return tracked;
}

export interface Observed {
  logs: LogEntry[];
  progress: FlashProgress[];
  completes: boolean[];
  popups: Array<{ type: string; title: string; message: string }>;
  lines(): string[];
}

export function observe(manager: FlashManager): Observed {
  const seen: Observed = {
    logs: [],
    progress: [],
    completes: [],
    popups: [],
    lines: () => seen.logs.map((entry) => `${entry.level}: ${entry.message}`),
  };
  manager.onLog((entry) => seen.logs.push(entry));
  manager.onProgress((p) => seen.progress.push(p));
  manager.onComplete((success) => seen.completes.push(success));
  manager.onShowPopup((type, title, message) => seen.popups.push({ type, title, message }));
  return seen;
}

export const FEL_BOARD: ScannedDevice = {
  id: 'efex-1890-1-4',
  name: 'FEL Device (0x00001890)',
  mode: 'fel',
  modeStr: 'DEVICE_MODE_FEL',
  chipVersion: 0x1890,
  bus: 1,
  port: 4,
};
export const SRV_BOARD: ScannedDevice = { ...FEL_BOARD, mode: 'srv', modeStr: 'DEVICE_MODE_SRV' };
export const ADB_BOARD: ScannedDevice = { id: 'adb-X1', name: 'X1', mode: 'adb', modeStr: 'ADB', serial: 'X1' };

export const flashOptions = (mode: FlashMode = 'bootloader', more: Partial<FlashOptions> = {}): FlashOptions => ({
  mode,
  verifyDownload: true,
  postFlashAction: 'reboot',
  ...more,
});

/** Texts in tests are compared in English. */
export async function inEnglish(): Promise<void> {
  await initI18n();
  await changeLanguage('en-US');
}
