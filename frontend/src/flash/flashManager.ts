// The page's one coordinator of a firmware flash: device scan, one run at a time, dispatch
// by the device's mode, cancellation at fixed check points, one completion report.

import { ImagePacker, errorMessage } from '../formats';
import { adbListDevices } from '../device/adb';
import { adbHandler } from '../device/adbToFel';
import { CallbackManager, type PopupType } from '../device/callbackManager';
import { DeviceSession, scannedAdbDevice, scannedEfexDevice, type ScannedDevice } from '../device/deviceSession';
import { errorText } from '../device/efexError';
import { t } from '../i18n';
import { felHandler } from './felStage';
import { fesHandler } from './fesStage';
import { FLASH_STAGES, ProgressManager, getErrorPopup, type FlashProgress } from './progress';
import {
  CancelledError,
  FLASH_MODE_LABELS,
  type FlashCallbacks,
  type FlashOptions,
  type LogEntry,
  type LogLevel,
  type StageResult,
} from './types';

export class FlashManager {
  private readonly callbackManager = new CallbackManager<FlashProgress, LogEntry>();
  private isFlashing = false;
  private cancelled = false;
  private context: DeviceSession | null = null;
  private packer: ImagePacker | null = null;
  private progressManager: ProgressManager | null = null;

  onProgress = (f: (progress: FlashProgress) => void) => this.callbackManager.onProgress(f);
  onLog = (f: (entry: LogEntry) => void) => this.callbackManager.onLog(f);
  onComplete = (f: (success: boolean) => void) => this.callbackManager.onComplete(f);
  onRescan = (f: () => void) => this.callbackManager.onRescan(f);
  onShowPopup = (f: (type: PopupType, title: string, message: string) => void) =>
    this.callbackManager.onShowPopup(f);

  emitProgress(progress: FlashProgress): void {
    this.callbackManager.emitProgress(progress);
  }

  emitLog(entry: LogEntry): void {
    this.callbackManager.emitLog(entry);
  }

  emitComplete(success: boolean): void {
    this.callbackManager.emitComplete(success);
  }

  emitRescan(): void {
    this.callbackManager.emitRescan();
  }

  emitShowPopup(type: PopupType, title: string, message: string): void {
    this.callbackManager.emitShowPopup(type, title, message);
  }

  getIsFlashing(): boolean {
    return this.isFlashing;
  }

  isCancelled(): boolean {
    return this.cancelled;
  }

  cancel(): void {
    if (!this.isFlashing) return;
    this.cancelled = true;
    this.log('warn', t('flashManager.cancellingFlash'));
  }

  checkCancelled(): void {
    if (this.cancelled) throw new CancelledError();
  }

  private log(level: LogLevel, message: string): void {
    this.emitLog({ timestamp: new Date(), level, message });
  }

  async scan(): Promise<ScannedDevice[]> {
    this.log('info', t('flashManager.scanningDevices'));
    const devices: ScannedDevice[] = [];
    try {
      devices.push(...(await DeviceSession.scanDevices()).map(scannedEfexDevice));
    } catch (error) {
      this.log('warn', `${t('flashManager.efexScanFailed')}: ${errorText(error)}`);
    }
    if (devices.length === 0) {
      try {
        devices.push(...(await adbListDevices()).map(scannedAdbDevice));
      } catch (error) {
        this.log('warn', `${t('flashManager.adbScanFailed')}: ${errorText(error)}`);
      }
    }
    if (devices.length === 0) this.log('warn', t('flashManager.noDevicesFound'));
    else this.log('success', t('flashManager.devicesFound', { count: devices.length }));
    return devices;
  }

  start(device: ScannedDevice, imagePath: string, options: FlashOptions): Promise<void> {
    const target = t('flashManager.targetDevice', { name: device.name, mode: device.modeStr });
    return this.run(imagePath, options, target, () =>
      device.mode === 'adb'
        ? this.loadAndFlashFromAdb(device.serial ?? null, imagePath, options)
        : this.loadAndFlash(device, imagePath, options),
    );
  }

  startFromAdb(serial: string | null, imagePath: string, options: FlashOptions): Promise<void> {
    return this.run(imagePath, options, t('flashManager.adbHandler.sendingRebootEfex'), () =>
      this.loadAndFlashFromAdb(serial, imagePath, options),
    );
  }

  private async run(
    imagePath: string,
    options: FlashOptions,
    openingLine: string,
    body: () => Promise<void>,
  ): Promise<void> {
    if (this.isFlashing) throw new Error(t('flashManager.alreadyFlashing'));
    this.isFlashing = true;
    this.cancelled = false;
    const progress = new ProgressManager((p) => this.emitProgress(p));
    progress.defineStages(FLASH_STAGES);
    this.progressManager = progress;

    let success = false;
    let failed = false;
    let failure: unknown;
    try {
      this.log('info', t('flashManager.startFlash', { path: imagePath }));
      this.log('info', openingLine);
      this.log('info', t('flashManager.flashMode', { mode: t(FLASH_MODE_LABELS[options.mode]) }));
      await body();
      this.log('success', t('flashManager.flashComplete'));
      success = true;
    } catch (error) {
      if (error instanceof CancelledError) {
        this.log('warn', t('flashManager.flashCancelled'));
      } else {
        failed = true;
        failure = error;
        this.handleError(error);
      }
    } finally {
      this.cleanup();
      this.emitComplete(success);
    }
    if (failed) throw failure;
  }

  private callbacks(): FlashCallbacks {
    return {
      onProgress: (p) => this.emitProgress(p),
      onLog: (level, message) => this.log(level, message),
      onComplete: () => {},
      onRescan: () => this.emitRescan(),
      checkCancelled: () => this.checkCancelled(),
      onShowPopup: (type, title, message) => this.emitShowPopup(type, title, message),
    };
  }

  private get progress(): ProgressManager {
    if (!this.progressManager) throw new Error('No flash run in progress');
    return this.progressManager;
  }

  private async loadImage(imagePath: string): Promise<ImagePacker> {
    this.checkCancelled();
    this.progress.startStage('load_image');
    this.progress.updateStageProgress(50, t('flashManager.parsingImage'));
    const packer = new ImagePacker();
    this.packer = packer;
    if (!(await packer.loadImageFromPath(imagePath))) {
      throw new Error(
        t(packer.isEncryptedImage() ? 'flashManager.encryptedImage' : 'flashManager.loadImageFailed'),
      );
    }
    this.log('success', t('flashManager.imageLoaded'));
    this.progress.completeStage();
    this.checkCancelled();
    return packer;
  }

  private async loadAndFlash(device: ScannedDevice, imagePath: string, options: FlashOptions): Promise<void> {
    const packer = await this.loadImage(imagePath);

    this.progress.nextStage('open_device');
    this.progress.updateStageProgress(50, t('flashManager.openingDevice'));
    // With several boards attached, the one chosen on the page is the one flashed.
    if (device.bus !== undefined && device.port !== undefined) {
      await DeviceSession.selectDevice(device.bus, device.port);
    }
    const session = new DeviceSession();
    await session.open();
    this.context = session;
    this.log('success', t('flashManager.deviceOpened'));
    await session.refreshMode();
    this.log('info', t('flashManager.deviceMode', { mode: session.modeStr }));
    this.progress.completeStage();
    this.checkCancelled();

    const callbacks = this.callbacks();
    if (session.mode === 'fel') {
      this.progress.nextStage('fel_prepare');
      await this.runFelMode(session, packer, options, callbacks);
      await this.runFesMode(options, callbacks, imagePath);
    } else if (session.mode === 'srv') {
      await this.runFesMode(options, callbacks, imagePath);
    } else {
      throw new Error(t('flashManager.unsupportedMode', { mode: session.modeStr }));
    }
  }

  private async runFelMode(
    session: DeviceSession,
    packer: ImagePacker,
    options: FlashOptions,
    callbacks: FlashCallbacks,
  ): Promise<void> {
    const result = await felHandler(session, packer, options, callbacks, this.progress);
    this.checkCancelled();
    this.adopt(result);
    this.checkCancelled();
  }

  private async runFesMode(options: FlashOptions, callbacks: FlashCallbacks, imagePath: string): Promise<void> {
    this.checkCancelled();
    this.progress.nextStage('fes_flash');
    if (!this.context || !this.packer) throw new Error('No flash run in progress');
    const result = await fesHandler(this.context, this.packer, imagePath, options, callbacks, this.progress);
    this.checkCancelled();
    if (!result.success) throw new Error(result.message);
  }

  /** A stage's failure becomes the run's error; a stage that reconnected hands over its session. */
  private adopt(result: StageResult): void {
    if (!result.success) throw new Error(result.message);
    if (result.newContext) this.context = result.newContext;
  }

  private async loadAndFlashFromAdb(serial: string | null, imagePath: string, options: FlashOptions): Promise<void> {
    const packer = await this.loadImage(imagePath);
    const callbacks = this.callbacks();
    this.progress.nextStage('fel_prepare');
    const result = await adbHandler(serial, options, callbacks, this.progress);
    this.checkCancelled();
    if (!result.success || !result.newContext) {
      throw new Error(result.message ?? 'Failed to switch to FEL mode');
    }
    this.context = result.newContext;
    this.checkCancelled();
    this.progress.nextStage('fel_prepare');
    await this.runFelMode(result.newContext, packer, options, callbacks);
    await this.runFesMode(options, callbacks, imagePath);
  }

  private handleError(error: unknown): void {
    this.log('error', t('flashManager.flashFailed', { error: errorMessage(error) }));
    const popup = getErrorPopup(error);
    if (popup) this.emitShowPopup(popup.type, popup.title, popup.message);
  }

  private cleanup(): void {
    // The close is bookkeeping on the native side: the run does not wait for it.
    this.context?.close().catch(() => {});
    this.context = null;
    this.packer?.freeImage().catch(() => {});
    this.packer = null;
    this.progressManager = null;
    this.isFlashing = false;
    this.cancelled = false;
  }
}

/** The one flash manager of the page; every page uses it. */
export const flashManager = new FlashManager();
