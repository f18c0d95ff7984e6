import { useEffect, useRef } from 'react';
import { fs } from '../platform';
import { saveSettings, type AppSettings } from '../shell/settings/settings';

/**
 * Loads the image remembered in the settings, at most once per page mount. A remembered file
 * that is gone or no longer loads is forgotten, so the next start does not try it again.
 */
export function useRememberedImage(settings: AppSettings | null, load: (path: string) => Promise<boolean>) {
  const handled = useRef(false);
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    if (!settings || handled.current) return;
    const path = settings.lastImagePath;
    if (!settings.rememberLastImage || !path) {
      if (!settings.rememberLastImage) handled.current = true;
      return;
    }
    handled.current = true;
    void (async () => {
      const present = await fs.exists(path).catch(() => false);
      if (!present || !(await loadRef.current(path))) await saveSettings({ lastImagePath: null });
    })();
  }, [settings]);
}

/** After the user opens an image that loads, remember it when the settings ask for that. */
export async function rememberOpenedImage(settings: AppSettings | null, path: string): Promise<void> {
  if (settings?.rememberLastImage) await saveSettings({ lastImagePath: path });
}
