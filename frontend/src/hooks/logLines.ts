// Log lines of the flashing pages: the kept list, the level tags and the mode labels.

import { useCallback, useRef, useState } from 'react';
import { t } from '../i18n';
import { FLASH_MODE_LABELS, LOG_LEVEL_LABELS, type FlashMode, type LogEntry, type LogLevel } from '../flash';

/** Existing entries kept when one is appended: the list holds at most this many plus one. */
export const KEPT_LOG_ENTRIES = 500;

/** A line of a page's log with the number it keeps while it is shown. */
export interface PageLogEntry extends LogEntry {
  id: number;
}

export function appendLog<Entry>(logs: Entry[], entry: Entry): Entry[] {
  return [...logs.slice(-KEPT_LOG_ENTRIES), entry];
}

export const logEntryClass = (level: LogLevel): string => `log-entry log-${level}`;

export const logLevelTag = (level: LogLevel): string => LOG_LEVEL_LABELS[level] ?? level.toUpperCase();

export const flashModeLabel = (mode: FlashMode): string => t(FLASH_MODE_LABELS[mode]);

export type AddLog = (level: LogLevel, message: string) => void;

/** A page's own log list. */
export function useLogs(): { logs: PageLogEntry[]; addLog: AddLog } {
  const [logs, setLogs] = useState<PageLogEntry[]>([]);
  const lastId = useRef(0);
  const addLog = useCallback<AddLog>((level, message) => {
    const entry = { id: ++lastId.current, timestamp: new Date(), level, message };
    setLogs((current) => appendLog(current, entry));
  }, []);
  return { logs, addLog };
}

/** The file name of a path: the text after the last "/" or "\". */
export const fileNameOf = (path: string): string => path.split(/[/\\]/).pop() ?? path;
