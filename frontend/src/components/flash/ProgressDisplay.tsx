import type { FlashProgress } from '../../flash';

export interface ProgressDisplayProps {
  /** Class prefix of the page: "fd", "gf" or "sf". */
  prefix: string;
  progress: Pick<FlashProgress, 'percent' | 'stage'> & { indeterminate?: boolean } | null;
  cancelling?: boolean;
  /** Shown when there is no stage text (or "Cancelling..." while cancelling). */
  idleText: string;
  cancellingText?: string;
  children?: React.ReactNode;
}

export function ProgressDisplay({ prefix, progress, cancelling = false, idleText, cancellingText, children }: ProgressDisplayProps) {
  const indeterminate = !!progress?.indeterminate;
  const empty = cancelling || indeterminate || !progress;
  const percent = empty ? 0 : progress.percent;
  const barClass = [
    `${prefix}-progress-bar`,
    cancelling ? `${prefix}-progress-bar--cancelling` : '',
    indeterminate ? `${prefix}-progress-bar--indeterminate` : '',
  ]
    .filter(Boolean)
    .join(' ');
  const stage = cancelling ? cancellingText : progress?.stage || idleText;
  return (
    <div className={`${prefix}-progress-container`}>
      <div className={barClass}>
        <div className={`${prefix}-progress-fill`} style={{ width: `${percent}%` }} />
      </div>
      <span className={`${prefix}-progress-percent`}>{(cancelling || indeterminate ? 0 : percent).toFixed(1)}%</span>
      <div className={`${prefix}-progress-stage`}>{stage}</div>
      {children}
    </div>
  );
}
