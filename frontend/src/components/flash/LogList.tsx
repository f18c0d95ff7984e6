import { memo, useEffect, useRef, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { logEntryClass, logLevelTag, type PageLogEntry } from '../../hooks/logLines';

export interface LogListProps {
  logs: PageLogEntry[];
  /** The list's own class; it scrolls to the newest line after every change. */
  className: string;
  emptyClassName: string;
  /** Style of the image-flash page ("log-entry", "log-message") or of the tool pages ("<prefix>-log-entry", "log-msg"). */
  entryPrefix?: string;
  clock: (date: Date) => string;
  style?: CSSProperties;
}

type LogLineProps = { entry: PageLogEntry } & Pick<LogListProps, 'entryPrefix' | 'clock'>;

const LogLine = memo(function LogLine({ entry, entryPrefix, clock }: LogLineProps) {
  return (
    <div className={entryPrefix ? `${entryPrefix}-log-entry log-${entry.level}` : logEntryClass(entry.level)}>
      <span className="log-time">[{clock(entry.timestamp)}]</span>
      <span className="log-level">[{logLevelTag(entry.level)}]</span>
      <span className={entryPrefix ? 'log-msg' : 'log-message'}>{entry.message}</span>
    </div>
  );
});

// A flash appends thousands of lines and redraws its progress thousands of times: each line
// keeps its element while it is shown (keyed by its number, so a new line adds one element
// and drops the oldest, and only the new line is drawn), and a redraw that leaves the lines
// alone does not touch the list.
export const LogList = memo(function LogList({ logs, className, emptyClassName, entryPrefix, clock, style }: LogListProps) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [logs]);
  return (
    <div className={className} ref={list} style={style}>
      {logs.length === 0 ? (
        <div className={emptyClassName}>{t('firmwareDownloader.flashLog.noLog')}</div>
      ) : (
        logs.map((entry) => <LogLine key={entry.id} entry={entry} entryPrefix={entryPrefix} clock={clock} />)
      )}
    </div>
  );
});
