// The FEL stage: the FES program initialises DRAM, U-Boot is loaded with its configuration
// and started in the work mode that runs the flashing service, and the board is awaited
// back on USB in FES mode.

import {
  Boot0HeaderParser,
  DRAM_PARAM_SIZE,
  DramParamParser,
  UbootHeaderParser,
  UbootWorkMode,
  getBoardConfigData,
  getDtbData,
  getFesData,
  getSysConfigBinData,
  getUbootData,
  sleep,
  type DramParam,
  type ImagePacker,
} from '../formats';
import type { DeviceSession } from '../device/deviceSession';
import { isEfexError, EfexErrorCode, errorText } from '../device/efexError';
import { t } from '../i18n';
import { FEL_STAGES, type ProgressManager } from './progress';
import { waitForDeviceMode } from './reconnect';
import {
  failure,
  runLogger,
  stepCallbacks,
  stepTools,
  type FlashCallbacks,
  type FlashOptions,
  type StageResult,
  type StepCallbacks,
} from './types';

const DRAM_POLL_INTERVAL_MS = 1000;
const DRAM_POLL_LIMIT_MS = 60000;
const DRAM_READ_TIMEOUT_SECS = 60;
const DEFAULT_FEL_TIMEOUT_SECS = 1;
const DTB_OFFSET = 0x200000;
const SYS_CONFIG_OFFSET = 0x300000;
const BOARD_CONFIG_OFFSET = 0x380000;
const RECONNECT_TRIES = 25;

const hex = (value: number): string => `0x${(value >>> 0).toString(16)}`;
const hexWord = (value: number): string =>
  `0x${(value >>> 0).toString(16).toUpperCase().padStart(8, '0')}`;

/** One second per 64 KiB sent, and never less than the floor. */
export const transferTimeoutSecs = (length: number, floor: number): number =>
  Math.max(Math.ceil(length / 65536), floor);

export interface DramInitResult {
  success: boolean;
  dramInitFlag: number;
  dramUpdateFlag: number;
  ret_addr: number;
}

export async function initDRAM(
  session: DeviceSession,
  fes: Uint8Array,
  callbacks: StepCallbacks = {},
): Promise<DramInitResult> {
  const { progress } = stepTools(callbacks);
  const info = (text: string) => callbacks.onLog?.('info', text);
  const fel = session.fel;

  progress('device.initDRAM.downloadingFes', 0);
  const header = Boot0HeaderParser.parse(fes);
  const { ret_addr, run_addr } = header;
  info(`FEX magic: ${header.magic}, run_addr: ${hex(run_addr)}, ret_addr: ${hex(ret_addr)}`);

  info(`Clearing DRAM param area at ${hex(ret_addr)}`);
  await fel.write(ret_addr, new Uint8Array(DRAM_PARAM_SIZE));

  await fel.setTimeout(transferTimeoutSecs(fes.length, 3));
  info(`Downloading ${fes.length} bytes FEX to device...`);
  await fel.write(run_addr, fes);
  info(`Executing FEX at ${hex(run_addr)}`);
  await fel.exec(run_addr);
  await fel.setTimeout(DEFAULT_FEL_TIMEOUT_SECS);
  progress('device.initDRAM.waitingDram', 50);

  const start = Date.now();
  let attempts = 0;
  let last: DramParam | null = null;
  while (Date.now() - start < DRAM_POLL_LIMIT_MS) {
    attempts++;
    await sleep(DRAM_POLL_INTERVAL_MS);
    try {
      await fel.setTimeout(DRAM_READ_TIMEOUT_SECS);
      const block = await fel.read(ret_addr, DRAM_PARAM_SIZE);
      await fel.setTimeout(DEFAULT_FEL_TIMEOUT_SECS);
      last = DramParamParser.parse(block);
      info(
        `DRAM init check #${attempts}: init_flag=${last.dram_init_flag}, update_flag=${last.dram_update_flag}`,
      );
      if (last.dram_init_flag !== 0) break;
    } catch (error) {
      if (isEfexError(error) && error.code === EfexErrorCode.USB_TRANSFER) {
        throw new Error(t('device.initDRAM.fesRunFailed'));
      }
      if (isEfexError(error) && error.code === EfexErrorCode.USB_DEVICE_NOT_FOUND) {
        throw new Error(t('device.initDRAM.deviceNotFound'));
      }
      callbacks.onLog?.('warn', `DRAM init check #${attempts} failed: ${errorText(error)}`);
    }
    const elapsed = Date.now() - start;
    progress(
      'device.initDRAM.waitingDramTime',
      50 + Math.floor((elapsed / DRAM_POLL_LIMIT_MS) * 45),
      { time: Math.floor(elapsed / 1000) },
    );
  }
  info(`DRAM init completed after ${attempts} attempts, ${Date.now() - start}ms`);

  const result = {
    dramInitFlag: last?.dram_init_flag ?? 0,
    dramUpdateFlag: last?.dram_update_flag ?? 0,
    ret_addr,
  };
  if (last?.dram_init_flag === 1) {
    progress('device.initDRAM.failed', 100);
    return { success: false, ...result };
  }
  progress('device.initDRAM.complete', 100);
  const param = last ?? DramParamParser.createEmpty();
  info('DRAM Parameters:');
  info(`  Init Flag: ${param.dram_init_flag}`);
  info(`  Update Flag: ${param.dram_update_flag}`);
  param.dram_para.forEach((value, index) =>
    info(`  Param[${String(index).padStart(2, '0')}]: ${hexWord(value)}`),
  );
  return { success: true, ...result };
}

export async function downloadUboot(
  session: DeviceSession,
  uboot: Uint8Array,
  dtb: Uint8Array | null,
  sysConfigBin: Uint8Array,
  boardConfig: Uint8Array | null,
  callbacks: StepCallbacks = {},
): Promise<{ success: true; run_addr: number }> {
  const { progress, log, check } = stepTools(callbacks);
  const info = (key: string, values?: Record<string, unknown>) => log('info', key, values);
  const fel = session.fel;

  progress('device.downloadUboot.downloading', 0);
  info('device.downloadUboot.downloadingBytes', { size: uboot.length });
  check();

  // The image's own bytes stay as they are: only the copy sent to the board is patched.
  const image = uboot.slice();
  const header = UbootHeaderParser.parse(image);
  UbootHeaderParser.setWorkMode(image, UbootWorkMode.USB_PRODUCT);
  const run = header.uboot_head.run_addr;
  info('device.downloadUboot.ubootInfo', { magic: header.uboot_head.magic, addr: hex(run) });
  info('device.downloadUboot.workModeInfo', {
    mode: hex(UbootHeaderParser.getWorkMode(image)),
    storage: UbootHeaderParser.getStorageType(image) | 0,
  });

  const secs = transferTimeoutSecs(image.length, 10);
  info('device.downloadUboot.settingTimeout', { secs, size: image.length });
  await fel.setTimeout(secs);
  progress('device.downloadUboot.transferring', 30);
  await fel.write(run, image);
  check();
  progress('device.downloadUboot.transferringBoardConfig', 60);

  const dtbAddr = run + DTB_OFFSET;
  if (dtb) {
    await fel.write(dtbAddr, dtb);
    info('device.downloadUboot.dtbInfo', { size: dtb.length, addr: hex(dtbAddr) });
  } else {
    info('device.downloadUboot.dtbNotFound');
  }
  const sysConfigAddr = run + SYS_CONFIG_OFFSET;
  await fel.write(sysConfigAddr, sysConfigBin);
  info('device.downloadUboot.sysconfigInfo', { size: sysConfigBin.length, addr: hex(sysConfigAddr) });
  const boardConfigAddr = run + BOARD_CONFIG_OFFSET;
  if (boardConfig) {
    await fel.write(boardConfigAddr, boardConfig);
    info('device.downloadUboot.boardConfigInfo', { size: boardConfig.length, addr: hex(boardConfigAddr) });
  } else {
    info('device.downloadUboot.boardConfigNotFound');
  }

  check();
  progress('device.downloadUboot.executing', 80);
  await fel.exec(run);
  progress('device.downloadUboot.complete', 100);
  info('device.downloadUboot.complete');
  info('device.downloadUboot.resetTimeout');
  await fel.setTimeout(DEFAULT_FEL_TIMEOUT_SECS);
  return { success: true, run_addr: run };
}

export async function felHandler(
  session: DeviceSession,
  packer: ImagePacker,
  _options: FlashOptions,
  callbacks: FlashCallbacks,
  progress: ProgressManager,
): Promise<StageResult> {
  const log = runLogger(callbacks);
  const fail = (key: string): StageResult => {
    log('error', key);
    return failure(t(key));
  };
  const steps = stepCallbacks(callbacks, (percent, label) => progress.updateStageProgress(percent, label));

  progress.defineStages(FEL_STAGES);
  callbacks.checkCancelled();
  progress.startStage('prepare');
  log('info', 'flashManager.felHandler.needLoadFes');

  const fes = await getFesData(packer);
  if (!fes) return fail('flashManager.felHandler.fesNotFound');
  log('info', 'flashManager.felHandler.fesFound', { size: fes.length });
  progress.completeStage();
  callbacks.checkCancelled();
  progress.nextStage('init_dram');

  const dram = await initDRAM(session, fes, steps);
  if (!dram.success) return failure(t('flashManager.felHandler.dramInitFailed'));
  log('success', 'flashManager.felHandler.dramInitSuccess');
  progress.completeStage();
  callbacks.checkCancelled();
  progress.nextStage('download_uboot');

  const uboot = await getUbootData(packer);
  if (!uboot) return fail('flashManager.felHandler.ubootNotFound');
  log('info', 'flashManager.felHandler.ubootFound', { size: uboot.length });
  const dtb = await getDtbData(packer);
  if (dtb) log('info', 'flashManager.felHandler.dtbFound', { size: dtb.length });
  else log('info', 'flashManager.felHandler.dtbNotFound');
  const sysConfigBin = await getSysConfigBinData(packer);
  if (!sysConfigBin) return fail('flashManager.felHandler.sysconfigNotFound');
  log('info', 'flashManager.felHandler.sysconfigFound', { size: sysConfigBin.length });
  const boardConfig = await getBoardConfigData(packer);
  if (boardConfig) log('info', 'flashManager.felHandler.boardConfigFound', { size: boardConfig.length });
  else log('info', 'flashManager.felHandler.boardConfigNotFound');

  await downloadUboot(session, uboot, dtb, sysConfigBin, boardConfig, steps);
  log('success', 'flashManager.felHandler.ubootDownloadSuccess');
  progress.completeStage();
  callbacks.checkCancelled();
  progress.nextStage('reconnect');

  await session.close();
  log('info', 'flashManager.felHandler.waitingReenumerate');
  const fesSession = await waitForDeviceMode(
    'srv',
    RECONNECT_TRIES,
    {
      switched: 'flashManager.felHandler.switchedToFes',
      stillWaiting: 'flashManager.felHandler.modeStillWaiting',
      notSwitchedYet: 'flashManager.felHandler.notSwitchedYet',
    },
    callbacks,
    progress,
  );
  if (!fesSession) return failure(t('flashManager.felHandler.reconnectFailed'));
  progress.completeStage();
  progress.nextStage('ready');
  log('info', 'flashManager.felHandler.preparingFlash');
  progress.completeStage();
  return { success: true, newContext: fesSession };
}
