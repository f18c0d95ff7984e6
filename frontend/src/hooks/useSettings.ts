import { useEffect, useState } from 'react';
import { loadSettings, type AppSettings } from '../shell/settings/settings';

/** The settings as they stand when the page mounts; later changes reach it at the next mount. */
export function usePageSettings(): AppSettings | null {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  useEffect(() => {
    let live = true;
    loadSettings().then((loaded) => live && setSettings(loaded));
    return () => {
      live = false;
    };
  }, []);
  return settings;
}
