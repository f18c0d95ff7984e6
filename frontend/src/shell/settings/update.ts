import { invoke, process, updater } from '../../platform';

export const UPDATE_CHECK_TIMEOUT_MS = 30000;

/** What the update section shows; absent until a check has been made. */
export interface UpdateInfo {
  available: boolean;
  /** The check itself failed: shown as such, never as "up to date". */
  failed?: boolean;
  version?: string;
  downloading: boolean;
  progress: number;
  downloaded: number;
  contentLength: number;
}

async function systemProxy(): Promise<{ proxy?: string | null }> {
  try {
    return { proxy: await invoke<string | null>('get_system_proxy') };
  } catch (error) {
    console.error('Failed to get system proxy:', error);
    return {};
  }
}

async function checkWithProxy(): Promise<updater.Update | null> {
  return updater.check({ ...(await systemProxy()), timeout: UPDATE_CHECK_TIMEOUT_MS });
}

const idle = { downloading: false, progress: 0, downloaded: 0, contentLength: 0 };

export async function checkForUpdate(): Promise<UpdateInfo> {
  try {
    const offer = await checkWithProxy();
    return offer ? { ...idle, available: true, version: offer.version } : { ...idle, available: false };
  } catch (error) {
    console.error('Failed to check for updates:', error);
    return { ...idle, available: false, failed: true };
  }
}

/** Progress of a download as the updater's events move it on. */
export function applyDownloadEvent(info: UpdateInfo, event: updater.DownloadEvent): UpdateInfo {
  switch (event.event) {
    case 'Started':
      return { ...info, contentLength: event.data.contentLength ?? 0, downloaded: 0, progress: 0 };
    case 'Progress': {
      const downloaded = info.downloaded + event.data.chunkLength;
      const progress = info.contentLength > 0 ? Math.round((downloaded * 100) / info.contentLength) : 0;
      return { ...info, downloaded, progress };
    }
    case 'Finished':
      return { ...info, progress: 100, downloaded: info.contentLength, downloading: false };
  }
}

/**
 * Checks again, downloads and installs the offer, then restarts the application. `update`
 * receives every state change; a failure leaves the offer on screen so the user can try again.
 */
export async function downloadAndInstallUpdate(update: (change: (info: UpdateInfo) => UpdateInfo) => void): Promise<void> {
  update((info) => ({ ...info, downloading: true, progress: 0, downloaded: 0, contentLength: 0 }));
  try {
    const offer = await checkWithProxy();
    if (!offer) {
      update((info) => ({ ...info, downloading: false }));
      return;
    }
    await offer.downloadAndInstall((event) => update((info) => applyDownloadEvent(info, event)));
    await process.relaunch();
  } catch (error) {
    console.error('Failed to download update:', error);
    update((info) => ({ ...info, downloading: false }));
  }
}
