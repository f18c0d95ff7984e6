// The wait for a board that re-enumerates in another mode (FEL after "reboot efex", FES after
// U-Boot starts): a first pause, then one new session per try until the mode is reached.

import { sleep } from '../formats';
import { DeviceSession, type DeviceMode } from '../device/deviceSession';
import { t } from '../i18n';
import { StageErrorCode, getStageErrorPopup, type ProgressManager } from './progress';
import type { FlashCallbacks } from './types';

const FIRST_WAIT_MS = 2000;
const INTERVAL_MS = 1000;

export interface ReconnectTexts {
  switched: string;
  stillWaiting: string;
  notSwitchedYet: string;
}

/**
 * An open session on the device in `mode`, or null after `tries` tries; then the
 * reconnection popup has been requested. The stage's progress rises after every try that
 * did not find the mode.
 */
export async function waitForDeviceMode(
  mode: DeviceMode,
  tries: number,
  texts: ReconnectTexts,
  callbacks: FlashCallbacks,
  progress: ProgressManager,
): Promise<DeviceSession | null> {
  await sleep(FIRST_WAIT_MS);
  for (let retry = 1; retry <= tries; retry++) {
    callbacks.checkCancelled();
    try {
      const session = new DeviceSession();
      await session.open();
      await session.refreshMode();
      if (session.mode === mode) {
        callbacks.onLog('success', t(texts.switched));
        return session;
      }
      callbacks.onLog('warn', t(texts.stillWaiting, { mode: session.modeStr }));
      await session.close();
    } catch {
      // Not there yet: a board in the middle of re-enumerating answers nothing or fails.
      callbacks.onLog('info', t(texts.notSwitchedYet, { retry, max: tries }));
    }
    progress.updateStageProgress(Math.floor((retry / tries) * 100));
    if (retry < tries) await sleep(INTERVAL_MS);
  }
  const popup = getStageErrorPopup(StageErrorCode.RECONNECT_FAILED);
  callbacks.onShowPopup?.(popup.type, popup.title, popup.message);
  return null;
}
