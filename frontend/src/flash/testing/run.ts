// Drives a flash run under fake timers and collects what it reports.

import { vi } from 'vitest';
import type { FlashManager } from '../flashManager';
import type { FlashProgress } from '../progress';
import type { LogEntry } from '../types';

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
