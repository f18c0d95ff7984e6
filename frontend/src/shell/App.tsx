import { useEffect, useState } from 'react';
import { getCurrentWindow } from '../platform';
import { changeLanguage } from '../i18n';
import { useTheme } from '../themes/ThemeProvider';
import { flashRunState } from './flashRunState';
import { Layout } from './Layout';
import { SettingsModal } from './settings/SettingsModal';
import { loadSettings, type AppSettings } from './settings/settings';
import { DEFAULT_TOOL_ID, ToolPage, useToolRegistry } from './tools';
import { DeviceSession } from '../device';

/** Ctrl+F / Cmd+F would open the web view's own find bar, which has no place in this window. */
export function swallowFindShortcut(event: KeyboardEvent): void {
  if ((event.ctrlKey || event.metaKey) && event.key === 'f') event.preventDefault();
}

export function App() {
  const tools = useToolRegistry();
  const { setThemeMode } = useTheme();
  const [activeTool, setActiveTool] = useState(DEFAULT_TOOL_ID);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [settingsVisible, setSettingsVisible] = useState(false);
  const [sidebarLocked, setSidebarLocked] = useState(false);

  useEffect(() => {
    let cancelled = false;
    void (async () => {
      const settings = await loadSettings();
      if (cancelled) return;
      setSidebarCollapsed(settings.sidebarCollapsed === true);
      if (settings.language) await changeLanguage(settings.language);
      if (settings.themeMode) setThemeMode(settings.themeMode);
      try {
        await DeviceSession.setUsbBackend(settings.usbBackend);
      } catch (error) {
        console.error('Failed to set USB backend:', error);
      }
    })();
    void getCurrentWindow().show();
    window.addEventListener('keydown', swallowFindShortcut);

    const runs = flashRunState();
    const refreshLock = () => setSidebarLocked(runs.getIsFlashing());
    refreshLock();
    const stopProgress = runs.onProgress(refreshLock);
    const stopComplete = runs.onComplete(refreshLock);
    return () => {
      cancelled = true;
      window.removeEventListener('keydown', swallowFindShortcut);
      stopProgress();
      stopComplete();
    };
    // Start-up runs once, when the shell mounts.
  }, []);

  const onSettingsChange = (settings: AppSettings) => setSidebarCollapsed(settings.sidebarCollapsed === true);

  return (
    <>
      <Layout
        tools={tools}
        activeTool={activeTool}
        onToolSelect={setActiveTool}
        sidebarCollapsed={sidebarCollapsed}
        onToggleSidebar={() => setSidebarCollapsed((c) => !c)}
        onSettingsClick={() => setSettingsVisible(true)}
        sidebarLocked={sidebarLocked}
      >
        <ToolPage key={activeTool} toolId={activeTool} />
      </Layout>
      <SettingsModal visible={settingsVisible} onClose={() => setSettingsVisible(false)} onSettingsChange={onSettingsChange} />
    </>
  );
}
