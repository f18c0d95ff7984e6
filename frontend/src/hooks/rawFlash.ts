// The raw-flash workflow: where a whole-disk image lands (the logic offset), what the image
// holds (its partition table, for the user's information), and the run that takes a board
// from FEL through U-Boot into the flashing service and writes the image at storage sector 0.

import { DeviceSession } from '../device/deviceSession';
import { downloadPartitionFromFile } from '../device/download';
import {
  extractDtb,
  formatSize,
  getBoardConfigData,
  getDtbData,
  getFesData,
  getSysConfigBinData,
  getUbootData,
  readFlashMap,
  sleep,
  type FlashMap,
  type ImagePacker,
  type PartitionInfo,
} from '../formats';
import { downloadUboot, initDRAM, logLevelOf, setDeviceNextMode, type LogLevel, type StepCallbacks } from '../flash';
import { t } from '../i18n';
import { invoke } from '../platform';

// ---------------------------------------------------------------- logic offset

export type StorageKind = 'sdmmc' | 'nor';

export interface LogicOffsetConfig {
  source: 'manual' | 'boot_dtb';
  storageType: StorageKind;
  /** Sectors. */
  logicOffset: number;
}

export const DEFAULT_LOGIC_OFFSETS: Readonly<Record<StorageKind, number>> = { sdmmc: 40960, nor: 2106 };
export const INITIAL_LOGIC_OFFSET: LogicOffsetConfig = { source: 'manual', storageType: 'sdmmc', logicOffset: 40960 };

export function flashMapOffset(map: FlashMap | null, storage: StorageKind): number | null {
  const part = storage === 'sdmmc' ? map?.sdmmc_map : map?.nor_map;
  return part?.logic_offset ?? null;
}

/** The configuration for a flash map (or none) and a storage type. */
export function applyFlashMap(config: LogicOffsetConfig, map: FlashMap | null, storageType: StorageKind): LogicOffsetConfig {
  const offset = flashMapOffset(map, storageType);
  if (offset === null) return { source: 'manual', storageType, logicOffset: DEFAULT_LOGIC_OFFSETS[storageType] };
  return { source: config.source === 'manual' ? 'boot_dtb' : config.source, storageType, logicOffset: offset };
}

/** A typed offset: its leading decimal digits, or null when the text has none. */
export function parseTypedOffset(text: string): number | null {
  const digits = /^\s*(\d+)/.exec(text);
  return digits ? Number(digits[1]) : null;
}

/** The flash map of the boot image: from its own device tree, else from the one inside U-Boot. */
export async function findFlashMap(packer: ImagePacker): Promise<{ map: FlashMap; from: 'dtb' | 'uboot' } | null> {
  const dtb = await getDtbData(packer);
  const fromDtb = dtb ? await readFlashMap(dtb) : null;
  if (fromDtb) return { map: fromDtb, from: 'dtb' };
  const uboot = await getUbootData(packer);
  const inner = uboot ? extractDtb(uboot) : null;
  const fromUboot = inner ? await readFlashMap(inner) : null;
  return fromUboot ? { map: fromUboot, from: 'uboot' } : null;
}

// ---------------------------------------------------------------- generic image

export interface DiskInfo {
  type: 'gpt' | 'mbr' | 'raw';
  gpt_info?: GptInfo;
  mbr_info?: MbrInfo;
  partitions: Array<GptPartition | MbrPartition>;
  sector_size: number;
  total_size: number;
}

export interface GptPartition {
  name: string;
  start_lba: number;
  end_lba: number;
  size: number;
  partition_type_guid: string;
  partition_guid: string;
  attributes: number;
}

export interface GptInfo {
  header: { disk_guid: string; first_usable_lba: number; last_usable_lba: number; partition_count: number; partition_entry_size: number };
  partitions: GptPartition[];
  sector_size: number;
  total_size: number;
}

export interface MbrPartition {
  index: number;
  name: string;
  start_lba: number;
  end_lba: number;
  size: number;
  partition_type: number;
  partition_type_name: string;
  bootable: boolean;
}

export interface MbrInfo {
  disk_signature: number;
  partition_count: number;
  sector_size: number;
  total_size: number;
}

/** What table the image starts with; the in-band failures of the two readers only mean "not this kind". */
export async function detectDiskLayout(filePath: string, sectorSize = 512): Promise<DiskInfo> {
  const gpt = await invoke<{ success: boolean; gpt_info: GptInfo | null }>('parse_gpt_from_file', { filePath, sectorSize });
  if (gpt.success && gpt.gpt_info) {
    const info = gpt.gpt_info;
    return { type: 'gpt', gpt_info: info, partitions: info.partitions, sector_size: info.sector_size, total_size: info.total_size };
  }
  const mbr = await invoke<{ success: boolean; mbr_info: MbrInfo | null; partitions: MbrPartition[] }>('parse_mbr_from_file', {
    filePath,
    sectorSize,
  });
  if (mbr.success && mbr.mbr_info) {
    const info = mbr.mbr_info;
    return { type: 'mbr', mbr_info: info, partitions: mbr.partitions, sector_size: info.sector_size, total_size: info.total_size };
  }
  return { type: 'raw', partitions: [], sector_size: 512, total_size: 0 };
}

// ---------------------------------------------------------------- the run

/**
 * The flashing service adds its logic offset to every partition address in 32-bit arithmetic,
 * so this address wraps round to physical sector 0 of the storage.
 */
export const rawImageAddress = (logicOffset: number): bigint => 2n ** 32n - BigInt(logicOffset);

export function rawImagePartition(logicOffset: number, size: number | bigint): PartitionInfo {
  return {
    name: 'RAW_IMAGE',
    classname: 'DISK',
    address: rawImageAddress(logicOffset),
    length: (BigInt(size) + 511n) / 512n,
    user_type: 0,
    keydata: 0,
    readonly: false,
  };
}

export interface RawProgress {
  percent: number;
  stage: string;
  indeterminate?: boolean;
  currentPartition?: string;
  partitionPercent?: number;
}

export interface RawFlashRun {
  bootImage: ImagePacker;
  genericImagePath: string;
  genericSize: number;
  logicOffset: number;
  onProgress(progress: RawProgress): void;
  onLog(level: LogLevel, message: string): void;
  isCancelRequested(): boolean;
}

const RECONNECT_FIRST_WAIT_MS = 2000;
const RECONNECT_INTERVAL_MS = 1000;
export const RECONNECT_TRIES = 25;

class RunFailure extends Error {}

/** Runs the whole raw flash; rejects with the failure (a cancelled run with "Operation cancelled"). */
export async function runRawFlash(run: RawFlashRun): Promise<void> {
  const log = (level: LogLevel, key: string, values?: Record<string, unknown>) => run.onLog(level, t(key, values));
  const check = () => {
    if (run.isCancelRequested()) throw new RunFailure(t('flashManager.cancelled'));
  };
  const fail = (key: string): never => {
    throw new RunFailure(t(key));
  };
  const step = (percent: number, key: string, extra: Partial<RawProgress> = {}) => {
    run.onProgress({ percent, stage: t(key), ...extra });
    log('info', key);
  };
  const deviceSteps = (base: number): StepCallbacks => ({
    onProgress: (label, p) => run.onProgress({ percent: base + (p ?? 0) * 0.1, stage: label }),
    onLog: (level, message) => run.onLog(logLevelOf(level), message),
    checkCancelled: check,
  });

  let session: DeviceSession | null = null;
  try {
    check();
    step(5, 'genericFlash.loadingBootImage');
    const packer = run.bootImage;

    check();
    step(10, 'flashManager.felHandler.needLoadFes');
    const fes = await getFesData(packer);
    if (!fes) fail('flashManager.felHandler.fesNotFound');
    log('info', 'flashManager.felHandler.fesFound', { size: fes!.length });

    check();
    step(15, 'flashManager.felHandler.initDram');
    session = new DeviceSession();
    await session.open();
    const dram = await initDRAM(session, fes!, deviceSteps(15));
    if (!dram.success) fail('flashManager.felHandler.dramInitFailed');
    log('success', 'flashManager.felHandler.dramInitSuccess');

    check();
    step(30, 'flashManager.felHandler.downloadUboot');
    const uboot = await getUbootData(packer);
    if (!uboot) fail('flashManager.felHandler.ubootNotFound');
    log('info', 'flashManager.felHandler.ubootFound', { size: uboot!.length });
    const dtb = await getDtbData(packer);
    const sysConfigBin = await getSysConfigBinData(packer);
    if (!sysConfigBin) fail('flashManager.felHandler.sysconfigNotFound');
    const boardConfig = await getBoardConfigData(packer);
    await downloadUboot(session, uboot!, dtb, sysConfigBin!, boardConfig, deviceSteps(30));
    log('success', 'flashManager.felHandler.ubootDownloadSuccess');

    check();
    step(45, 'flashManager.felHandler.waitingReenumerate', { indeterminate: true });
    await session.close();
    session = null;
    session = await reconnectInFes(run, check);

    check();
    step(50, 'genericFlash.preparingGenericImage');
    const partition = rawImagePartition(run.logicOffset, run.genericSize);
    log('info', 'genericFlash.writingRawImage');
    log('info', 'genericFlash.imageSize', { size: formatSize(run.genericSize) });
    log('info', 'genericFlash.logicOffsetInfo', {
      offset: run.logicOffset,
      adjusted: `0x${partition.address.toString(16).toUpperCase()}`,
    });

    step(55, 'genericFlash.writingRawImage');
    const outcome = await downloadPartitionFromFile(
      { partition, filePath: run.genericImagePath, needVerify: false },
      {
        onProgress: (stage, p, name) =>
          run.onProgress({ percent: 55 + p * 0.4, stage, currentPartition: name, partitionPercent: p }),
        onLog: (level, message) => run.onLog(logLevelOf(level), message),
      },
    );
    if (!outcome.success) fail('genericFlash.rawImageWriteFailed');
    log('success', 'genericFlash.rawImageWriteSuccess', { size: formatSize(outcome.bytesWritten) });

    check();
    step(95, 'genericFlash.settingDeviceMode');
    const mode = await setDeviceNextMode(session, 'reboot', { onLog: (level, message) => run.onLog(level, message) });
    if (!mode.success) run.onLog('warn', mode.message || t('flashManager.fesHandler.setModeFailed'));

    run.onProgress({ percent: 100, stage: t('flashManager.flashComplete') });
    log('success', 'genericFlash.flashComplete');
  } finally {
    // Closing is bookkeeping on the native side; a board that already left cannot refuse the run.
    await session?.close().catch(() => {});
  }
}

async function reconnectInFes(run: RawFlashRun, check: () => void): Promise<DeviceSession> {
  await sleep(RECONNECT_FIRST_WAIT_MS);
  for (let retry = 1; retry <= RECONNECT_TRIES; retry++) {
    check();
    const session = new DeviceSession();
    try {
      await session.open();
      await session.refreshMode();
      if (session.mode === 'srv') {
        run.onLog('success', t('flashManager.felHandler.switchedToFes'));
        return session;
      }
      await session.close().catch(() => {});
    } catch {
      await session.close().catch(() => {});
      run.onLog('info', t('flashManager.felHandler.notSwitchedYet', { retry, max: RECONNECT_TRIES }));
    }
    if (retry < RECONNECT_TRIES) await sleep(RECONNECT_INTERVAL_MS);
  }
  throw new RunFailure(t('flashManager.felHandler.reconnectFailed'));
}

