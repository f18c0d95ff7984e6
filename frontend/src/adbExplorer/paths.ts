// Device paths, listing order and names of the explorer.

import type { AdbFileEntry } from '../device';

export const childPath = (folder: string, name: string) => (folder === '/' ? `/${name}` : `${folder}/${name}`);

export const pathPartsOf = (path: string) => path.split('/').filter(Boolean);

export function parentPathOf(path: string): string | null {
  const parts = pathPartsOf(path);
  if (parts.length === 0) return null;
  return `/${parts.slice(0, -1).join('/')}`;
}

/** Duplicates dropped (the first of a path stays), folders first, each group by name. */
export function sortListing(items: AdbFileEntry[]): AdbFileEntry[] {
  const seen = new Set<string>();
  const unique = items.filter((item) => !seen.has(item.path) && seen.add(item.path));
  return unique.sort((a, b) =>
    a.is_directory !== b.is_directory ? (a.is_directory ? -1 : 1) : a.name.localeCompare(b.name),
  );
}

export const NEW_FOLDER_NAME = 'New_Folder';

/** "New_Folder", or with the first free number; only folders count as taken. */
export function nextNewFolderName(files: AdbFileEntry[]): string {
  const taken = new Set(files.filter((f) => f.is_directory).map((f) => f.name));
  if (!taken.has(NEW_FOLDER_NAME)) return NEW_FOLDER_NAME;
  let n = 1;
  while (taken.has(`${NEW_FOLDER_NAME}_${n}`)) n++;
  return `${NEW_FOLDER_NAME}_${n}`;
}

/** One single-quoted word of the device shell, whatever the text holds. */
export const shellQuote = (text: string) => `'${text.replace(/'/g, `'\\''`)}'`;

/**
 * The local name for a device file: the name comes from the device, so it is kept to one
 * component of whatever local folder it lands in (the cache folder, the download folder).
 */
export function localFileName(name: string): string {
  const flat = name.replace(/[/\\]/g, '_');
  return flat === '' || flat === '.' || flat === '..' ? '_' : flat;
}

/** The last component of a local path, split at either separator. */
export function lastComponent(path: string, fallback: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || fallback;
}
