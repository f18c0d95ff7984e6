import { useEffect, useState } from 'react';
import { getCurrentWindow } from '../platform';
import { ThemeProvider } from '../themes/ThemeProvider';
import { App } from './App';
import { loadSettings, type AppSettings } from './settings/settings';

/** Draws nothing until the settings are read, so the window first appears fully themed. */
export function AppRoot() {
  const [settings, setSettings] = useState<AppSettings | null>(null);

  useEffect(() => {
    let cancelled = false;
    void loadSettings().then((loaded) => {
      if (cancelled) return;
      setSettings(loaded);
    });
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
