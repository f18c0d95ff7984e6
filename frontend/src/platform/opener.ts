// Hands a path or a link to the system's default application.
import { invoke } from './bridge';

// Only mailto:, tel:, http:// and https:// addresses are allowed.
export function openUrl(url: string, openWith?: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url, with: openWith ?? null });
}

export function openPath(path: string, openWith?: string): Promise<void> {
  return invoke('plugin:opener|open_path', { path, with: openWith ?? null });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke('plugin:opener|reveal_item_in_dir', { path });
}
