// Well-known folders and path arithmetic, answered by the shell for the host's rules.
import { invoke } from './bridge';
import { BaseDirectory } from './fs';

function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory, path: null });
}

export const homeDir = () => resolveDirectory(BaseDirectory.Home);
export const tempDir = () => resolveDirectory(BaseDirectory.Temp);
export const downloadDir = () => resolveDirectory(BaseDirectory.Download);
export const documentDir = () => resolveDirectory(BaseDirectory.Document);
export const appLogDir = () => resolveDirectory(BaseDirectory.AppLog);
export const appCacheDir = () => resolveDirectory(BaseDirectory.AppCache);

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>('plugin:path|basename', { path, ext: ext ?? null });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}

export function extname(path: string): Promise<string> {
  return invoke<string>('plugin:path|extname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:path|is_absolute', { path });
}

export function normalize(path: string): Promise<string> {
  return invoke<string>('plugin:path|normalize', { path });
}
