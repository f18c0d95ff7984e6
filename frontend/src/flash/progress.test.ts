import { beforeAll, describe, expect, it, vi } from 'vitest';
import { EfexError } from '../device/efexError';
import { inEnglish } from './testing/run';
import {
  FES_STAGES,
  ProgressManager,
  StageErrorCode,
  formatErrorText,
  getErrorPopup,
  getStageErrorPopup,
  type FlashProgress,
} from './progress';

beforeAll(inEnglish);

function manager() {
  const reports: FlashProgress[] = [];
  const progress = new ProgressManager((p) => reports.push(p)).defineStages(FES_STAGES);
  return { progress, reports };
}

describe('ProgressManager', () => {
  it('keeps its place when asked for a stage it does not have', () => {
    const { progress, reports } = manager();
    progress.startStage('erase_flag').updateStageProgress(40);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    progress.startStage('fes_flash');
    expect(warn).toHaveBeenCalledWith('Stage fes_flash not found');
    expect(reports).toHaveLength(2);
    expect(progress.getCurrentStage()?.id).toBe('erase_flag');
    expect(progress.getStagePercent('erase_flag')).toBe(40);
  });

  it.each([
    [150, 'Querying Boot Mode', 2],
    [-5, 'Querying Boot Mode', 0],
  ])('clamps a stage progress of %i', (percent, stage, overall) => {
    const { progress, reports } = manager();
    progress.startStage('query_secure').updateStageProgress(percent);
    expect(reports.at(-1)).toMatchObject({ stage, percent: overall });
  });

  it('reports whole-run figures at the stage edges, rounded to two decimals', () => {
    const { progress, reports } = manager();
    progress.startStage('partitions').completeStage('done');
    expect(reports.at(-1)).toMatchObject({ stage: 'done', percent: 92 });
    progress.nextStage().updateStageProgress(1 / 3);
    expect(reports.at(-1)).toMatchObject({ stage: 'Downloading Boot', percent: 92.02 });
  });

  it('lists completed partitions once, in first-seen order, and drops an emptied current partition', () => {
    const { progress, reports } = manager();
    progress.setCurrentPartition('boot').markPartitionCompleted('env').markPartitionCompleted('boot');
    progress.markPartitionCompleted('env').startStage('mbr');
    expect(reports.at(-1)).toMatchObject({ currentPartition: 'boot', completedPartitions: ['env', 'boot'] });
    progress.setCurrentPartition('').completeStage();
    expect(reports.at(-1)).not.toHaveProperty('currentPartition');
  });
});

describe('error popups', () => {
  it.each([
    [-10, 'error', 'USB Initialization Failed'],
    [-11, 'warning', 'Device Not Found'],
    [-12, 'error', 'Cannot Open Device'],
    [-13, 'error', 'USB Transfer Failed'],
    [-14, 'warning', 'USB Communication Timeout'],
    [-31, 'warning', 'Invalid Device Mode'],
    [-33, 'warning', 'Device Busy'],
    [-34, 'warning', 'Device Not Ready'],
    [-110, 'error', 'Operation Timeout'],
  ])('code %i gives a %s popup "%s"', (code, type, title) => {
    const popup = getErrorPopup(EfexError.fromCode(code));
    expect(popup).toMatchObject({ type, title });
    expect(popup?.message.length).toBeGreaterThan(20);
  });

  it('has none for other codes and for errors that are not device errors', () => {
    expect(getErrorPopup(EfexError.fromCode(-21))).toBeUndefined();
    expect(getErrorPopup(new Error('Timeout'))).toBeUndefined();
    expect(getErrorPopup({ code: -110, name: 'Timeout', message: 'x' })).toBeUndefined();
  });

  it('explains a failed reconnection', () => {
    expect(getStageErrorPopup(StageErrorCode.RECONNECT_FAILED)).toEqual({
      type: 'error',
      title: 'Device reconnection failed, unable to switch to FES mode',
      message:
        'Possible causes:\n1. Board connection lost\n2. Board storage initialization failed\n3. Board is stuck\n' +
        '4. Virtual machine did not rebind USB\n\nPlease connect serial port and check serial logs for details',
    });
    expect(getStageErrorPopup('OTHER').title).toBe('Unknown Error');
  });

  it.each([
    [EfexError.fromCode(-11), 'EfexError[UsbDeviceNotFound]: Device not found'],
    [new Error('plain'), 'plain'],
    [42, '42'],
  ])('writes %s in log lines as %s', (error, text) => {
    expect(formatErrorText(error)).toBe(text);
  });
});
