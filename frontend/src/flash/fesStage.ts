// The FES stage: with the board running the flashing service, write the erase flag, check
// that the image suits the board's storage, write the partition table (the board erases
// while it takes it), the partitions, the boot files, and set the next mode.

import {
  SunxiMbrParser,
  SysConfigParser,
  SysPartitionParser,
  StorageType,
  buildSubtypeByFilename,
  errorMessage,
  formatSize,
  getMbrData,
  getStorageTypeFromNum,
  getSunxiBootFileModeString,
  getSysConfigData,
  isSunxiMbr,
  readU32LE,
  writeU32LE,
  type ImagePacker,
  type SunxiMbrInfo,
  type SysPartitionEntry,
} from '../formats';
import { VERIFY_VALID_FLAG, FesDataType, type DeviceSession } from '../device/deviceSession';
import {
  downloadPartitionFromFile,
  downloadPartitionFromImage,
  externalFileSize,
  type ExternalFileDownloadRequest,
  type PartitionDownloadRequest,
} from '../device/download';
import { t } from '../i18n';
import { downloadBoot, runSetModeStage } from './bootFiles';
import { FES_STAGES, type ProgressManager } from './progress';
import {
  failure,
  runLogger,
  logLevelOf,
  stepCallbacks,
  type FlashCallbacks,
  type FlashMode,
  type FlashOptions,
  type StageResult,
  type StepCallbacks,
  stepTools,
} from './types';

export const ERASE_FLAG_VALUES: Readonly<Record<FlashMode, number>> = {
  bootloader: 1,
  partition: 1,
  keep_data: 2,
  partition_erase: 0x11,
  full_erase: 0x12,
  erase_only: 0x12,
};

const UBIFS_MAGIC = 0x06101831;
const UBIFS_NOTICE_SIZE = 4096;
const VERIFY_ATTEMPTS = 5;
const USER_DATA_PARTITIONS = ['udisk', 'private', 'reserve'];
const UBIFS_CHECK_SKIPPED = ['udisk', 'sysrecovery', 'private'];

export interface FirmwarePartitionItem extends PartitionDownloadRequest {
  downloadFilename: string;
  downloadSubtype: string;
  dataOffset: number;
  dataLength: number;
}

export interface PartitionPlan {
  firmwarePartitions: FirmwarePartitionItem[];
  externalFilePartitions: ExternalFileDownloadRequest[];
}

const hex = (value: number): string => `0x${(value >>> 0).toString(16)}`;

/**
 * Asks the device up to five times whether it took the data of this tag. The first valid
 * answer decides: verified when the device's checksum status is 0.
 */
async function verifyTag(
  session: DeviceSession,
  tag: number,
  prefix: string,
  callbacks: StepCallbacks,
): Promise<boolean> {
  const { log, check } = stepTools(callbacks);
  for (let attempt = 1; attempt <= VERIFY_ATTEMPTS; attempt++) {
    check();
    log('info', `${prefix}.verifyingAttempt`, { attempt });
    const answer = await session.fes.verifyStatus(tag);
    if (answer.flag === VERIFY_VALID_FLAG) {
      log('info', `${prefix}.gotCrc32Flag`);
      if (answer.media_crc === 0) {
        log('info', `${prefix}.verifySuccess`);
        return true;
      }
      log('error', `${prefix}.verifyFailed`, { status: hex(answer.media_crc) });
      return false;
    }
    log('info', `${prefix}.verifyStatus`, { status: hex(answer.flag) });
  }
  return false;
}

/** The verification attempts and the closing report of the erase flag or the partition table. */
async function verifyAndReport(
  session: DeviceSession,
  tag: number,
  prefix: string,
  callbacks: StepCallbacks,
): Promise<boolean> {
  const { progress, log } = stepTools(callbacks);
  const verified = await verifyTag(session, tag, prefix, callbacks);
  progress(`${prefix}.complete`, 100);
  if (verified) log('info', `${prefix}.completedSuccess`);
  else log('warn', `${prefix}.completedUnverified`);
  return verified;
}

export function eraseFlagBytes(mode: FlashMode): Uint8Array {
  const flag = new Uint8Array(16);
  writeU32LE(flag, 0, ERASE_FLAG_VALUES[mode]);
  return flag;
}

export async function downloadEraseFlag(
  session: DeviceSession,
  mode: FlashMode,
  callbacks: StepCallbacks = {},
): Promise<{ success: boolean }> {
  const { progress, log, check } = stepTools(callbacks);
  progress('device.downloadEraseFlag.sending', 0);
  log('info', 'device.downloadEraseFlag.sendingMode', { mode });
  check();
  const flag = eraseFlagBytes(mode);
  progress('device.downloadEraseFlag.transferring', 30);
  await session.fes.down(flag, 0, 'erase');
  progress('device.downloadEraseFlag.verifying', 60);
  const verified = await verifyAndReport(session, FesDataType.erase, 'device.downloadEraseFlag', callbacks);
  return { success: verified };
}

export async function downloadMbr(
  session: DeviceSession,
  mbr: Uint8Array,
  callbacks: StepCallbacks = {},
): Promise<{ success: boolean; mbrInfo: SunxiMbrInfo }> {
  const { progress, log, check } = stepTools(callbacks);
  progress('device.downloadMbr.waitingErase', 0);
  log('info', 'device.downloadMbr.downloadingBytes', { size: mbr.length });
  if (!isSunxiMbr(mbr)) throw new Error(t('device.downloadMbr.invalidMbr'));
  check();
  const mbrInfo = SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse(mbr));

  // The device erases its storage while it takes the table, which can take most of a minute.
  await session.fes.setTimeout(60);
  progress('device.downloadMbr.erasingAndDownloading', 30);
  await session.fes.down(mbr, 0, 'mbr');
  progress('device.downloadMbr.verifying', 60);
  const verified = await verifyAndReport(session, FesDataType.mbr, 'device.downloadMbr', callbacks);
  await session.fes.setTimeout(1);
  return { success: verified, mbrInfo };
}

async function partitionConfig(packer: ImagePacker, options: FlashOptions): Promise<SysPartitionEntry[]> {
  if (options.partitionConfig && options.partitionConfig.length > 0) return options.partitionConfig;
  const text =
    (await packer.getFileDataByFilename('sys_partition.bin')) ??
    (await packer.getFileDataByFilename('sys_partition.fex'));
  if (!text) return [];
  const parser = new SysPartitionParser();
  parser.parseFromData(text);
  return parser.getPartitions();
}

export async function buildPartitionPlan(
  packer: ImagePacker,
  mbrInfo: SunxiMbrInfo,
  options: FlashOptions,
  callbacks: FlashCallbacks,
): Promise<PartitionPlan> {
  const log = runLogger(callbacks);
  const config = await partitionConfig(packer, options);
  const plan: PartitionPlan = { firmwarePartitions: [], externalFilePartitions: [] };

  for (const partition of mbrInfo.partitions) {
    const { name } = partition;
    if (options.mode === 'keep_data' && USER_DATA_PARTITIONS.includes(name.toLowerCase())) {
      log('info', 'flashManager.fesHandler.skipUserDataPartition', { name });
      continue;
    }
    if (options.mode === 'partition' && options.partitions && !options.partitions.includes(name)) {
      log('info', 'flashManager.fesHandler.skipPartitionNotInList', { name });
      continue;
    }
    const entry = config.find((e) => e.name === name);
    if (!entry || (!entry.downloadfile && !entry.customFilePath)) {
      log('info', 'flashManager.fesHandler.partitionNoDownloadFile', { name });
      continue;
    }
    if (entry.customFilePath) {
      log('info', 'flashManager.fesHandler.usingCustomFile', { name, path: entry.customFilePath });
      plan.externalFilePartitions.push({
        partition,
        filePath: entry.customFilePath,
        needVerify: options.verifyDownload,
      });
      continue;
    }
    const filename = entry.downloadfile;
    const subtype = buildSubtypeByFilename(filename);
    const info =
      packer.getFileInfoByMaintypeSubtype('RFSFAT16', subtype) ??
      packer.getFileInfoByMaintypeSubtype('12345678', subtype) ??
      packer.getFileInfoByFilename(filename);
    if (!info) {
      log('warn', 'flashManager.fesHandler.partitionImageNotFound', { name, filename });
      continue;
    }
    plan.firmwarePartitions.push({
      partition,
      downloadFilename: filename,
      downloadSubtype: subtype,
      needVerify: options.verifyDownload,
      dataOffset: info.offset,
      dataLength: info.length,
    });
  }
  return plan;
}

async function readUbifsMagic(packer: ImagePacker, item: FirmwarePartitionItem): Promise<Uint8Array | null> {
  if (packer.getFileHeaderByMaintypeSubtype('RFSFAT16', item.downloadSubtype)) {
    const data = await packer.getFileDataRangeByMaintypeSubtype('RFSFAT16', item.downloadSubtype, 0, 4);
    if (data) return data;
    console.error('Error reading UBIFS magic from maintype/subtype');
  }
  if (packer.getFileHeaderByFilename(item.downloadFilename)) {
    const data = await packer.getFileDataRangeByFilename(item.downloadFilename, 0, 4);
    if (data) return data;
    console.error('Error reading UBIFS magic from filename');
  }
  return null;
}

const startsWithAny = (name: string, prefixes: string[]): boolean =>
  prefixes.some((prefix) => name.toLowerCase().startsWith(prefix));

/** Tells the device, before the partition table, that a UBIFS partition is coming. */
export async function setUbifsInterface(
  session: DeviceSession,
  items: FirmwarePartitionItem[],
  packer: ImagePacker,
  storage: number,
  callbacks: Pick<StepCallbacks, 'onLog'>,
): Promise<{ success: boolean; found: boolean; partitionName?: string }> {
  const { log } = stepTools(callbacks);
  if (storage === StorageType.SDCARD || storage === StorageType.SD1) {
    log('info', 'device.setUbifsInterface.sdcardSkip');
    return { success: true, found: false };
  }
  if (items.length === 0) {
    log('info', 'device.setUbifsInterface.noPartitions');
    return { success: true, found: false };
  }
  for (const item of items) {
    const name = item.partition.name;
    if (startsWithAny(name, UBIFS_CHECK_SKIPPED)) continue;
    log('info', 'device.setUbifsInterface.checking', { name });
    const magic = await readUbifsMagic(packer, item);
    if (!magic || magic.length < 4 || readU32LE(magic, 0) !== UBIFS_MAGIC) continue;
    log('info', 'device.setUbifsInterface.found', { name });
    try {
      await session.fes.down(new Uint8Array(UBIFS_NOTICE_SIZE), 0, 'ext4_ubifs');
    } catch (error) {
      log('error', 'device.setUbifsInterface.failed', { name, error: errorMessage(error) });
      return { success: false, found: true, partitionName: name };
    }
    log('info', 'device.setUbifsInterface.success', { name });
    return { success: true, found: true, partitionName: name };
  }
  log('info', 'device.setUbifsInterface.notFound');
  return { success: true, found: false };
}

export async function downloadPartitions(
  imagePath: string,
  plan: PartitionPlan,
  callbacks: FlashCallbacks,
  progress: ProgressManager,
): Promise<StageResult> {
  progress.startStage('partitions');
  const count = plan.firmwarePartitions.length + plan.externalFilePartitions.length;
  if (count === 0) {
    callbacks.onLog('warn', t('flashManager.fesHandler.noPartitionsToDownload'));
    progress.completeStage();
    return { success: true };
  }
  callbacks.onLog('info', t('flashManager.fesHandler.partitionsToFlash', { count }));

  const externalSizes: bigint[] = [];
  for (const request of plan.externalFilePartitions) {
    try {
      externalSizes.push(await externalFileSize(request.filePath));
    } catch {
      externalSizes.push(BigInt(request.partition.length) * 512n);
    }
  }
  const jobs = [
    ...plan.firmwarePartitions.map((item) => ({
      size: BigInt(item.dataLength),
      run: (cb: Parameters<typeof downloadPartitionFromImage>[2]) =>
        downloadPartitionFromImage(imagePath, item, cb),
    })),
    ...plan.externalFilePartitions.map((request, i) => ({
      size: externalSizes[i],
      run: (cb: Parameters<typeof downloadPartitionFromFile>[1]) => downloadPartitionFromFile(request, cb),
    })),
  ];
  const total = jobs.reduce((sum, job) => sum + job.size, 0n);

  let finished = 0n;
  let written = 0n;
  let lastName: string | null = null;
  for (const job of jobs) {
    const outcome = await job.run({
      onProgress: (stage, percent, name) => {
        if (name && name !== lastName) {
          if (lastName) progress.markPartitionCompleted(lastName);
          lastName = name;
        }
        progress.setCurrentPartition(name).setPartitionPercent(percent);
        const done = (job.size * BigInt(Math.floor(percent * 100))) / 10000n;
        const stagePercent = total === 0n ? 0n : ((finished + done) * 100n) / total;
        progress.updateStageProgress(Number(stagePercent), stage);
      },
      onLog: (level, message) => callbacks.onLog(logLevelOf(level), message),
    });
    if (!outcome.success) return failure(t('flashManager.fesHandler.partitionFlashFailed'));
    finished += job.size;
    written += outcome.bytesWritten;
  }
  if (lastName) progress.markPartitionCompleted(lastName);
  progress.setPartitionPercent(undefined);
  progress.completeStage();
  callbacks.onLog('success', t('flashManager.fesHandler.allPartitionsComplete', { size: formatSize(written) }));
  return { success: true };
}

export async function fesHandler(
  session: DeviceSession,
  packer: ImagePacker,
  imagePath: string,
  options: FlashOptions,
  callbacks: FlashCallbacks,
  progress: ProgressManager,
): Promise<StageResult> {
  const log = runLogger(callbacks);
  const popupFailure = (title: string, message: string): StageResult => {
    callbacks.onShowPopup?.('error', title, message);
    return failure(message);
  };
  const steps = stepCallbacks(callbacks, (percent, label) => progress.updateStageProgress(percent, label));
  const fes = session.fes;

  progress.defineStages(FES_STAGES);
  callbacks.checkCancelled();
  progress.startStage('query_secure');
  const secure = await fes.querySecure();
  log('info', 'flashManager.fesHandler.bootMode', { mode: getSunxiBootFileModeString(secure) });
  progress.completeStage();
  callbacks.checkCancelled();
  progress.nextStage('erase_flag');

  const erase = await downloadEraseFlag(session, options.mode, steps);
  if (!erase.success) return failure(t('flashManager.fesHandler.eraseFlagFailed'));
  log('success', 'flashManager.fesHandler.eraseFlagSuccess');
  progress.completeStage();
  callbacks.checkCancelled();
  progress.nextStage('query_storage');

  const storage = (await fes.queryStorage()) | 0;
  log('info', 'flashManager.fesHandler.storageType', { type: getStorageTypeFromNum(storage) });
  const sysConfig = await getSysConfigData(packer);
  if (sysConfig) {
    const firmware = SysConfigParser.parse(sysConfig).storage_type;
    const firmwareName = getStorageTypeFromNum(firmware);
    log('info', 'flashManager.fesHandler.firmwareStorageType', { type: firmwareName });
    const title = t('flashManager.fesHandler.storageMismatchTitle');
    if (firmware === StorageType.SPINOR && storage !== StorageType.SPINOR) {
      return popupFailure(
        title,
        t('flashManager.fesHandler.storageMismatchFirmwareSpinor', { device: getStorageTypeFromNum(storage) }),
      );
    }
    if (storage === StorageType.SPINOR && firmware !== StorageType.SPINOR) {
      return popupFailure(
        title,
        t('flashManager.fesHandler.storageMismatchDeviceSpinor', { firmware: firmwareName }),
      );
    }
  }
  const sectors = await fes.probeFlashSize();
  log('info', 'flashManager.fesHandler.storageSize', { size: formatSize(BigInt(sectors >>> 0) * 512n) });
  progress.completeStage();
  callbacks.checkCancelled();

  const mbr = options.mbrData ?? (await getMbrData(packer));
  if (!mbr) {
    return popupFailure(
      t('flashManager.fesHandler.mbrDataErrorTitle'),
      t('flashManager.fesHandler.mbrDataErrorMsg'),
    );
  }
  const mbrInfo = SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse(mbr));
  const plan = await buildPartitionPlan(packer, mbrInfo, options, callbacks);

  const ubifs = await setUbifsInterface(session, plan.firmwarePartitions, packer, storage, steps);
  if (!ubifs.success) return failure(t('flashManager.fesHandler.ubifsInterfaceFailed'));

  log('info', 'flashManager.fesHandler.waitingForErase');
  progress.startStage('mbr');
  progress.setIndeterminate(true);
  const written = await downloadMbr(session, mbr, steps);
  progress.setIndeterminate(false);
  if (!written.success) return failure(t('flashManager.fesHandler.mbrVerifyFailed'));
  progress.completeStage();
  log('success', 'flashManager.fesHandler.mbrFlashSuccess', { count: mbrInfo.partCount });

  if (options.mode === 'erase_only') {
    log('success', 'flashManager.fesHandler.eraseOnlyComplete');
    await runSetModeStage(session, options, callbacks, progress);
    progress.nextStage('complete');
    progress.completeStage();
    return { success: true };
  }

  callbacks.checkCancelled();
  const partitions = await downloadPartitions(imagePath, plan, callbacks, progress);
  if (!partitions.success) return partitions;

  callbacks.checkCancelled();
  progress.nextStage('boot');
  const lookup = (maintype: string, subtype: string) => packer.getFileDataByMaintypeSubtype(maintype, subtype);
  const boot = await downloadBoot(session, lookup, steps);
  if (!boot.boot1Result.success) {
    return failure(boot.boot1Result.message || t('flashManager.fesHandler.boot1Failed'));
  }
  if (!boot.boot0Result.success) {
    return failure(boot.boot0Result.message || t('flashManager.fesHandler.boot0Failed'));
  }
  log('success', 'flashManager.fesHandler.bootComplete');
  progress.completeStage();
  callbacks.checkCancelled();
  await runSetModeStage(session, options, callbacks, progress);
  progress.nextStage('complete');
  log('success', 'flashManager.fesHandler.fesFlashComplete');
  progress.completeStage();
  return { success: true };
}
