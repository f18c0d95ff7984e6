// The local folder through which device files are opened and edited.

import { adbPullFile, type AdbFileEntry } from '../device';
import { fs, opener, path } from '../platform';
import { localFileName } from './paths';

export const CACHE_FOLDER = 'quorvane-cache';

/**
 * The folder lies in the application's own cache folder and only its owner may enter it: in the
 * shared temporary folder another local user could plant a file under the name of a device file
 * before it is pulled, or read what was opened.
 */
export async function ensureCacheDir(): Promise<string> {
  const dir = await path.join(await path.appCacheDir(), CACHE_FOLDER);
  await fs.mkdir(dir, { recursive: true, mode: 0o700 });
  return dir;
}

/** The local copy of a device file: files of one name share it. */
export async function localCopyPath(entry: AdbFileEntry): Promise<string> {
  return path.join(await ensureCacheDir(), localFileName(entry.name));
}

export async function openWithDefaultApp(serial: string | null, entry: AdbFileEntry): Promise<void> {
  const local = await localCopyPath(entry);
  await adbPullFile(serial, entry.path, local);
  await opener.openPath(local);
}
