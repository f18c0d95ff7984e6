import { useEffect, useRef, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import type { LogEntry } from '../../flash';
import { logEntryClass, logLevelTag } from '../../hooks/logLines';

export interface LogListProps {
  logs: LogEntry[];
  /** The list's own class; it scrolls to the newest line after every change. */
  className: string;
  emptyClassName: string;
  /** Style of the image-flash page ("log-entry", "log-message") or of the tool pages ("<prefix>-log-entry", "log-msg"). */
  entryPrefix?: string;
  clock: (date: Date) => string;
  style?: CSSProperties;
}

export function LogList({ logs, className, emptyClassName, entryPrefix, clock, style }: LogListProps) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [logs]);
  const entryClass = (entry: LogEntry) =>
    entryPrefix ? `${entryPrefix}-log-entry log-${entry.level}` : logEntryClass(entry.level);
  return (
    <div className={className} ref={list} style={style}>
      {logs.length === 0 ? (
        <div className={emptyClassName}>{t('firmwareDownloader.flashLog.noLog')}</div>
      ) : (
        logs.map((entry, i) => (
          <div key={i} className={entryClass(entry)}>
            <span className="log-time">[{clock(entry.timestamp)}]</span>
            <span className="log-level">[{logLevelTag(entry.level)}]</span>
            <span className={entryPrefix ? 'log-msg' : 'log-message'}>{entry.message}</span>
          </div>
        ))
      )}
    </div>
  );
}
