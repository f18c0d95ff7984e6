// The ADB commands as the page calls them. Rejections are the native side's plain texts,
// passed on unchanged.

import { invoke } from '../platform';

export interface AdbVersionInfo {
  version: string;
  major: number;
  minor: number;
  patch: number;
}

export interface AdbServerStatus {
  running: boolean;
  version: AdbVersionInfo | null;
  port: number;
}

export interface AdbDevice {
  serial: string;
  state: string;
  model: string | null;
  product: string | null;
  device: string | null;
  transport_id: number | null;
}

export interface AdbFileEntry {
  name: string;
  path: string;
  size: number;
  is_directory: boolean;
  modified_time: number | null;
  permissions: string;
}

export interface AdbDirectoryListing {
  path: string;
  items: AdbFileEntry[];
}

type Serial = string | null;

export const adbCheckServer = (): Promise<AdbServerStatus> => invoke('adb_check_server');

/**
 * The server's device list, or a rejection once `limit` ms have passed: a silent server must
 * not hold up a device scan. The native listing itself runs on; its late answer is dropped.
 */
export function adbListDevices(limit = 1000): Promise<AdbDevice[]> {
  return Promise.race([
    invoke<AdbDevice[]>('adb_list_devices'),
    new Promise<never>((_, reject) =>
      setTimeout(() => reject(new Error(`ADB scan timeout after ${limit}ms`)), limit),
    ),
  ]);
}

export const adbSelectDevice = async (serial: string): Promise<void> => {
  await invoke('adb_select_device', { serial });
};

export const adbGetSelectedDevice = (): Promise<string | null> => invoke('adb_get_selected_device');

export const adbShellCommand = (serial: Serial, command: string): Promise<string> =>
  invoke('adb_shell_command', { serial, command });

export const adbListDirectory = (serial: Serial, path: string): Promise<AdbDirectoryListing> =>
  invoke('adb_list_directory', { serial, path });

export const adbPushFile = async (serial: Serial, localPath: string, remotePath: string): Promise<void> => {
  await invoke('adb_push_file', { serial, localPath, remotePath });
};

export const adbPullFile = async (serial: Serial, remotePath: string, localPath: string): Promise<void> => {
  await invoke('adb_pull_file', { serial, remotePath, localPath });
};

export const adbPullFolder = (serial: Serial, remotePath: string, localPath: string): Promise<unknown> =>
  invoke('adb_pull_folder', { serial, remotePath, localPath });

export const adbDeleteFile = (serial: Serial, path: string): Promise<string> =>
  invoke('adb_delete_file', { serial, path });

export const adbMakeDirectory = (serial: Serial, path: string): Promise<string> =>
  invoke('adb_make_directory', { serial, path });

export const adbRename = (serial: Serial, oldPath: string, newPath: string): Promise<string> =>
  invoke('adb_rename', { serial, oldPath, newPath });

export const adbRoot = (serial: Serial): Promise<string> => invoke('adb_root', { serial });
