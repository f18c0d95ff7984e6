// Brings a board running Android into FEL mode: "reboot efex" through ADB, then a wait until
// a device answers in FEL mode.

import { errorMessage } from '../formats';
import { t } from '../i18n';
import { FEL_STAGES, type ProgressManager } from '../flash/progress';
import { waitForDeviceMode } from '../flash/reconnect';
import { failure, runLogger, type FlashCallbacks, type FlashOptions, type StageResult } from '../flash/types';
import { adbShellCommand } from './adb';

const REBOOT_EFEX = 'reboot efex';
const TRIES = 30;

export async function adbHandler(
  serial: string | null,
  _options: FlashOptions,
  callbacks: FlashCallbacks,
  progress: ProgressManager,
): Promise<StageResult> {
  const log = runLogger(callbacks);

  progress.defineStages(FEL_STAGES);
  callbacks.checkCancelled();
  progress.startStage('prepare');
  log('info', 'flashManager.adbHandler.sendingRebootEfex');
  try {
    const output = await adbShellCommand(serial, REBOOT_EFEX);
    callbacks.onLog('info', `${t('flashManager.adbHandler.rebootEfexSent')}: ${output}`);
  } catch (error) {
    callbacks.onLog('error', `${t('flashManager.adbHandler.rebootEfexFailed')}: ${errorMessage(error)}`);
    return failure(t('flashManager.adbHandler.rebootEfexFailed'));
  }

  progress.completeStage();
  callbacks.checkCancelled();
  progress.nextStage('reconnect');
  log('info', 'flashManager.adbHandler.waitingFelMode');
  const felSession = await waitForDeviceMode(
    'fel',
    TRIES,
    {
      switched: 'flashManager.adbHandler.switchedToFel',
      stillWaiting: 'flashManager.adbHandler.modeStillWaiting',
      notSwitchedYet: 'flashManager.adbHandler.notSwitchedYet',
    },
    callbacks,
    progress,
  );
  if (!felSession) return failure(t('flashManager.adbHandler.reconnectFailed'));
  progress.completeStage();
  progress.nextStage('ready');
  log('info', 'flashManager.adbHandler.preparingFlash');
  progress.completeStage();
  return { success: true, newContext: felSession };
}
