import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../platform';
import { SUPPORTED_LANGUAGES, changeLanguage } from '../../i18n';
import { useTheme } from '../../themes/ThemeProvider';
import type { ThemeMode } from '../../themes/types';
import { APP_VERSION } from '../appVersion';
import { DeviceSession } from '../../device';
import { changedSettings, isWindowsUserAgent, loadSettings, saveSettings, type AppSettings } from './settings';
import { checkForUpdate, downloadAndInstallUpdate, type UpdateInfo } from './update';
import { formatSize } from '../../formats/format';

export const THEME_MODE_OPTIONS: { value: ThemeMode; labelKey: string }[] = [
  { value: 'light', labelKey: 'themes.light' },
  { value: 'dark', labelKey: 'themes.dark' },
  { value: 'system', labelKey: 'themes.system' },
];

const FLASH_MODES = ['bootloader', 'partition', 'keep_data', 'partition_erase', 'full_erase', 'erase_only'];
const POST_FLASH_ACTIONS: [string, string][] = [
  ['reboot', 'postFlashAction.reboot'],
  ['poweroff', 'postFlashAction.shutdown'],
  ['none', 'postFlashAction.none'],
];

export interface SettingsModalProps {
  visible: boolean;
  onClose: () => void;
  onSettingsChange?: (settings: AppSettings) => void;
}

function Item({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="settings-item">
      <span className="settings-label">{label}</span>
      {children}
    </label>
  );
}

export function SettingsModal({ visible, onClose, onSettingsChange }: SettingsModalProps) {
  const { t } = useTranslation();
  const theme = useTheme();
  const [working, setWorking] = useState<AppSettings | null>(null);
  // What the file holds as far as this dialog knows: the record it opened with plus every change
  // it has sent since. A choice is compared with this, so setting one back to its starting value
  // after an immediate save still reaches the file.
  const written = useRef<AppSettings | null>(null);
  const [saving, setSaving] = useState(false);
  const [checking, setChecking] = useState(false);
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);

  useEffect(() => {
    if (!visible) return;
    let cancelled = false;
    setUpdateInfo(null);
    written.current = null;
    setWorking(null);
    void loadSettings().then((settings) => {
      if (cancelled) return;
      written.current = settings;
      setWorking(settings);
    });
    return () => {
      cancelled = true;
    };
  }, [visible]);

  if (!visible || !working || !written.current) return null;

  const edit = (change: Partial<AppSettings>) => setWorking({ ...working, ...change });

  // Writes only what this dialog changed, so fields changed elsewhere meanwhile survive. The
  // record is brought up to date when the change is sent: saves run in call order, so the next
  // change must be measured against this one even before it lands.
  const writeChanges = async (next: AppSettings): Promise<AppSettings | null> => {
    const before = written.current ?? next;
    const change = changedSettings(before, next);
    const known: AppSettings = { ...before, ...change };
    written.current = known;
    const saved = await saveSettings(change);
    if (saved === null && written.current === known) {
      // Not written: leave these fields unknown so the next save sends them again.
      const unknown = { ...known };
      for (const key of Object.keys(change)) delete unknown[key];
      written.current = unknown;
    }
    return saved;
  };

  const persist = async (next: AppSettings) => {
    setWorking(next);
    const saved = await writeChanges(next);
    onSettingsChange?.(saved ?? next);
  };

  const themesOfVariant = theme.availableThemes.filter((d) => d.variant === theme.effectiveVariant);
  const selectedThemeId = themesOfVariant.some((d) => d.id === theme.currentThemeId) ? theme.currentThemeId : themesOfVariant[0]?.id;
  const windows = isWindowsUserAgent();

  const save = async () => {
    setSaving(true);
    try {
      await DeviceSession.setUsbBackend(working.usbBackend);
    } catch (error) {
      console.error('Failed to save settings:', error);
      setSaving(false);
      return;
    }
    const saved = await writeChanges(working);
    onSettingsChange?.(saved ?? working);
    setSaving(false);
    onClose();
  };

  const check = async () => {
    setUpdateInfo(null);
    setChecking(true);
    setUpdateInfo(await checkForUpdate());
    setChecking(false);
  };

  const download = () => downloadAndInstallUpdate((change) => setUpdateInfo((info) => (info ? change(info) : info)));

  return (
    <div className="settings-overlay" onClick={onClose}>
      <div className="settings-panel" role="dialog" onClick={(e) => e.stopPropagation()}>
        <div className="settings-header">
          <h2>{t('settings.title')}</h2>
          <button type="button" className="settings-close" onClick={onClose}>
            {t('settings.close')}
          </button>
        </div>

        <div className="settings-content">
          <section className="settings-section">
            <h3>{t('settings.uiSettings')}</h3>
            <Item label={t('settings.language')}>
              <select
                value={working.language ?? ''}
                onChange={(e) => {
                  const language = e.target.value;
                  void changeLanguage(language);
                  void persist({ ...working, language });
                }}
              >
                {SUPPORTED_LANGUAGES.map((l) => (
                  <option key={l.code} value={l.code}>
                    {l.nativeName}
                  </option>
                ))}
              </select>
            </Item>
            <Item label={t('settings.themeMode')}>
              <select
                value={theme.themeMode}
                onChange={(e) => {
                  const themeMode = e.target.value as ThemeMode;
                  theme.setThemeMode(themeMode);
                  void persist({ ...working, themeMode });
                }}
              >
                {THEME_MODE_OPTIONS.map((o) => (
                  <option key={o.value} value={o.value}>
                    {t(o.labelKey)}
                  </option>
                ))}
              </select>
            </Item>
            <Item label={t('settings.themeStyle')}>
              <select
                value={selectedThemeId}
                onChange={(e) => {
                  const id = e.target.value;
                  const variant = theme.effectiveVariant;
                  theme.setThemeId(id, variant);
                  void persist(variant === 'dark' ? { ...working, themeIdDark: id } : { ...working, themeIdLight: id });
                }}
              >
                {themesOfVariant.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name} - {d.variantName}
                  </option>
                ))}
              </select>
            </Item>
            <Item label={t('settings.sidebarCollapsed')}>
              <input type="checkbox" checked={working.sidebarCollapsed} onChange={(e) => edit({ sidebarCollapsed: e.target.checked })} />
            </Item>
          </section>

          <section className="settings-section">
            <h3>{t('settings.flashSettings')}</h3>
            <Item label={t('settings.defaultFlashMode')}>
              <select value={working.defaultFlashMode} onChange={(e) => edit({ defaultFlashMode: e.target.value as AppSettings['defaultFlashMode'] })}>
                {FLASH_MODES.map((mode) => (
                  <option key={mode} value={mode}>
                    {t(`flashMode.${mode}`)}
                  </option>
                ))}
              </select>
            </Item>
            <Item label={t('settings.postFlashAction')}>
              <select value={working.postFlashAction} onChange={(e) => edit({ postFlashAction: e.target.value as AppSettings['postFlashAction'] })}>
                {POST_FLASH_ACTIONS.map(([value, key]) => (
                  <option key={value} value={value}>
                    {t(key)}
                  </option>
                ))}
              </select>
            </Item>
            <Item label={t('settings.verifyDownload')}>
              <input type="checkbox" checked={working.verifyDownload} onChange={(e) => edit({ verifyDownload: e.target.checked })} />
            </Item>
            <Item label={t('settings.rememberLastImage')}>
              <input type="checkbox" checked={working.rememberLastImage} onChange={(e) => edit({ rememberLastImage: e.target.checked })} />
            </Item>
          </section>

          <section className="settings-section">
            <h3>{t('settings.deviceSettings')}</h3>
            <Item label={t('settings.autoScanDevices')}>
              <input type="checkbox" checked={working.autoScanDevices} onChange={(e) => edit({ autoScanDevices: e.target.checked })} />
            </Item>
            <Item label={t('settings.usbBackend')}>
              <select value={working.usbBackend} onChange={(e) => edit({ usbBackend: e.target.value as AppSettings['usbBackend'] })}>
                {windows && <option value="winusb">{t('usbBackend.winusb')}</option>}
                <option value="libusb">{t('usbBackend.libusb')}</option>
              </select>
            </Item>
          </section>

          <section className="settings-section">
            <h3>{t('settings.update.title')}</h3>
            <div className="settings-item settings-update-item">
              <span className="settings-label">
                {t('settings.currentVersion')}: v{APP_VERSION}
              </span>
              <button type="button" className="settings-btn settings-btn-secondary" onClick={check} disabled={checking}>
                {checking ? t('settings.update.checking') : t('settings.update.check')}
              </button>
            </div>
            {updateInfo && <UpdateBox info={updateInfo} onDownload={download} />}
          </section>

          <section className="settings-section">
            <h3>{t('settings.developer.title')}</h3>
            <div className="settings-item">
              <span className="settings-label">{t('settings.developer.devtools')}</span>
              <button type="button" className="settings-btn settings-btn-secondary" onClick={() => void invoke('open_devtools').catch(() => {})}>
                {t('settings.developer.openDevtools')}
              </button>
            </div>
          </section>
        </div>

        <div className="settings-footer">
          <button type="button" className="settings-btn settings-btn-secondary" onClick={onClose}>
            {t('settings.cancel')}
          </button>
          <button type="button" className="settings-btn settings-btn-primary" onClick={save} disabled={saving}>
            {saving ? t('settings.saving') : t('settings.save')}
          </button>
        </div>
      </div>
    </div>
  );
}

function UpdateBox({ info, onDownload }: { info: UpdateInfo; onDownload: () => void }) {
  const { t } = useTranslation();
  if (info.failed) {
    return (
      <div className="settings-update-info">
        <div className="settings-update-failed">{t('settings.update.checkFailed')}</div>
      </div>
    );
  }
  if (!info.available) {
    return (
      <div className="settings-update-info">
        <div className="settings-update-latest">{t('settings.update.latest')}</div>
      </div>
    );
  }
  return (
    <div className="settings-update-info">
      <div className="settings-update-available">{t('settings.update.available', { version: info.version })}</div>
      {info.downloading && (
        <>
          <div className="settings-progress-bar">
            <div className="settings-progress-fill" style={{ width: `${info.progress}%` }} />
          </div>
          <div className="settings-progress-text">
            <span>{info.progress}%</span>
            {info.contentLength > 0 && (
              <span>
                {formatSize(info.downloaded)} / {formatSize(info.contentLength)}
              </span>
            )}
          </div>
        </>
      )}
      <button type="button" className="settings-btn settings-btn-primary settings-update-btn" onClick={onDownload} disabled={info.downloading}>
        {info.downloading ? t('settings.update.downloading') : t('settings.update.download')}
      </button>
    </div>
  );
}
