// One progress figure for a whole flash run from weighted stages, the stage lists, and the
// popups that device errors and failed reconnections turn into.

import { EfexError, isEfexError } from '../device/efexError';
import type { PopupType } from '../device/callbackManager';
import { t } from '../i18n';

export interface StageDefinition {
  id: string;
  nameKey: string;
  weight: number;
}

export interface ProgressExtraInfo {
  currentPartition?: string;
  completedPartitions?: string[];
}

export interface FlashProgress extends ProgressExtraInfo {
  percent: number;
  stage: string;
  indeterminate: boolean;
  partitionPercent?: number;
}

const stage = (id: string, key: string, weight: number): StageDefinition => ({
  id,
  nameKey: `flashManager.stages.${key}`,
  weight,
});

export const FLASH_STAGES: readonly StageDefinition[] = [
  stage('load_image', 'loadImage', 3),
  stage('open_device', 'openDevice', 2),
  stage('fel_prepare', 'prepareFes', 1),
  stage('fel_init_dram', 'initDram', 20),
  stage('fel_download_uboot', 'downloadUboot', 12),
  stage('fel_reconnect', 'waitReconnect', 10),
  stage('fel_ready', 'prepareFlash', 2),
  stage('fes_flash', 'fesFlash', 35),
  stage('complete', 'complete', 5),
];

export const FEL_STAGES: readonly StageDefinition[] = [
  stage('prepare', 'prepareFes', 2),
  stage('init_dram', 'initDram', 40),
  stage('download_uboot', 'downloadUboot', 25),
  stage('reconnect', 'waitReconnect', 20),
  stage('ready', 'prepareFlash', 3),
];

export const FES_STAGES: readonly StageDefinition[] = [
  stage('query_secure', 'queryBootMode', 2),
  stage('erase_flag', 'sendEraseFlag', 3),
  stage('query_storage', 'queryStorageInfo', 2),
  stage('mbr', 'flashMbr', 5),
  stage('partitions', 'flashPartitions', 80),
  stage('boot', 'downloadBoot', 5),
  stage('set_mode', 'setDeviceMode', 2),
  stage('complete', 'complete', 1),
];

const clamp = (percent: number): number => Math.min(100, Math.max(0, percent));
const twoDecimals = (value: number): number => Math.round((value + Number.EPSILON) * 100) / 100;

export class ProgressManager {
  private stages: StageDefinition[] = [];
  private currentStageIndex = 0;
  private currentStageProgress = 0;
  private totalWeight = 0;
  private extraInfo: ProgressExtraInfo = {};
  private isIndeterminate = false;
  private readonly completedPartitions = new Set<string>();
  private partitionPercent: number | undefined = undefined;

  constructor(private readonly callback: (progress: FlashProgress) => void) {}

  defineStages(list: readonly StageDefinition[]): this {
    this.stages = [...list];
    this.totalWeight = this.stages.reduce((sum, s) => sum + s.weight, 0);
    return this;
  }

  addStage(id: string, nameKey: string, weight: number): this {
    this.stages.push({ id, nameKey, weight });
    this.totalWeight += weight;
    return this;
  }

  startStage(id: string): this {
    const index = this.stages.findIndex((s) => s.id === id);
    if (index < 0) {
      console.warn(`Stage ${id} not found`);
      return this;
    }
    this.currentStageIndex = index;
    this.currentStageProgress = 0;
    this.report(this.stageName());
    return this;
  }

  updateStageProgress(percent: number, label?: string): this {
    this.currentStageProgress = clamp(percent);
    this.report(label || this.stageName());
    return this;
  }

  completeStage(label?: string): this {
    return this.updateStageProgress(100, label);
  }

  nextStage(id?: string): this {
    if (id === undefined) {
      this.currentStageIndex++;
    } else {
      const index = this.stages.findIndex((s) => s.id === id);
      if (index >= 0) this.currentStageIndex = index;
    }
    this.currentStageProgress = 0;
    if (this.getCurrentStage()) this.report(this.stageName());
    return this;
  }

  setIndeterminate(value: boolean): this {
    this.isIndeterminate = value;
    return this;
  }

  setPartitionPercent(value: number | undefined): this {
    this.partitionPercent = value;
    return this;
  }

  setCurrentPartition(name: string | null | undefined): this {
    if (name) {
      this.extraInfo.currentPartition = name;
    } else {
      delete this.extraInfo.currentPartition;
    }
    return this;
  }

  markPartitionCompleted(name: string): this {
    this.completedPartitions.add(name);
    this.extraInfo.completedPartitions = [...this.completedPartitions];
    return this;
  }

  setExtraInfo(info: ProgressExtraInfo): this {
    this.extraInfo = { ...this.extraInfo, ...info };
    return this;
  }

  clearExtraInfo(): this {
    this.extraInfo = {};
    return this;
  }

  getOverallPercent(): number {
    if (this.totalWeight === 0) return 0;
    const before = this.stages
      .slice(0, this.currentStageIndex)
      .reduce((sum, s) => sum + s.weight, 0);
    const current = this.getCurrentStage();
    const inStage = current ? (current.weight * this.currentStageProgress) / 100 : 0;
    return ((before + inStage) / this.totalWeight) * 100;
  }

  getStagePercent(id: string): number {
    const index = this.stages.findIndex((s) => s.id === id);
    if (index < 0 || index > this.currentStageIndex) return 0;
    return index < this.currentStageIndex ? 100 : this.currentStageProgress;
  }

  createSubProgressCallback(scale = 1): (update: { percent: number; stage: string }) => void {
    return ({ percent, stage: label }) => this.updateStageProgress(percent * scale, label);
  }

  reset(): this {
    this.currentStageIndex = 0;
    this.currentStageProgress = 0;
    this.extraInfo = {};
    return this;
  }

  getCurrentStage(): StageDefinition | undefined {
    return this.stages[this.currentStageIndex];
  }

  getStages(): StageDefinition[] {
    return [...this.stages];
  }

  private stageName(): string {
    const current = this.getCurrentStage();
    return current ? t(current.nameKey) : '';
  }

  private report(label: string): void {
    this.callback({
      percent: twoDecimals(this.getOverallPercent()),
      stage: label,
      ...this.extraInfo,
      indeterminate: this.isIndeterminate,
      partitionPercent: this.partitionPercent,
    });
  }
}

// ---------------------------------------------------------------- popups

export interface ErrorPopup {
  type: PopupType;
  title: string;
  message: string;
}

const ERROR_POPUPS: ReadonlyMap<number, [PopupType, string]> = new Map([
  [-10, ['error', 'usbInit']],
  [-11, ['warning', 'deviceNotFound']],
  [-12, ['error', 'usbOpen']],
  [-13, ['error', 'usbTransfer']],
  [-14, ['warning', 'usbTimeout']],
  [-31, ['warning', 'invalidDeviceMode']],
  [-33, ['warning', 'deviceBusy']],
  [-34, ['warning', 'deviceNotReady']],
  [-110, ['error', 'timeout']],
] as Array<[number, [PopupType, string]]>);

const popup = (type: PopupType, titleKey: string, messageKey: string): ErrorPopup => ({
  type,
  title: t(titleKey),
  message: t(messageKey),
});

export function getErrorPopup(error: unknown): ErrorPopup | undefined {
  if (!isEfexError(error)) return undefined;
  const row = ERROR_POPUPS.get(error.code);
  if (!row) return undefined;
  const [type, key] = row;
  return popup(type, `errorHandler.${key}.title`, `errorHandler.${key}.message`);
}

export const StageErrorCode = {
  RECONNECT_FAILED: 'RECONNECT_FAILED',
} as const;
export type StageErrorCode = (typeof StageErrorCode)[keyof typeof StageErrorCode];

export function getStageErrorPopup(code: StageErrorCode | string): ErrorPopup {
  if (code === StageErrorCode.RECONNECT_FAILED) {
    return popup(
      'error',
      'flashManager.felHandler.reconnectFailed',
      'flashManager.felHandler.reconnectFailedDetails',
    );
  }
  return popup('error', 'errorHandler.unknownError.title', 'errorHandler.unknownError.message');
}

/** The text of an error in the pages' log lines. */
export function formatErrorText(error: unknown): string {
  if (error instanceof EfexError) return `${error.name}: ${error.message}`;
  if (error instanceof Error) return error.message;
  return String(error);
}
