import { useEffect, useState } from 'react';
import { getCurrentWindow } from '../platform';
import { changeLanguage } from '../i18n';
import { ThemeProvider } from '../themes/ThemeProvider';
import { App } from './App';
import { loadSettings, type AppSettings } from './settings/settings';

/** Draws nothing until the settings are read, so the window first appears fully themed. */
export function AppRoot() {
  const [settings, setSettings] = useState<AppSettings | null>(null);

  useEffect(() => {
    let cancelled = false;
    void (async () => {
      const loaded = await loadSettings();
      // The stored language is applied before the first frame too, so a first start in a
      // browser of another language never shows one frame of the detected language.
      if (loaded.language) await changeLanguage(loaded.language);
      if (!cancelled) setSettings(loaded);
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  // Shown once the themed shell has been committed, never before.
  useEffect(() => {
    if (settings) void getCurrentWindow().show();
  }, [settings]);

  if (!settings) return null;
  return (
    <ThemeProvider
      initialMode={settings.themeMode ?? 'dark'}
      initialThemeIdDark={settings.themeIdDark ?? 'catppuccin-mocha'}
      initialThemeIdLight={settings.themeIdLight ?? 'catppuccin-latte'}
    >
      <App />
    </ThemeProvider>
  );
}
