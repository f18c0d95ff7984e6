import { BaseDirectory, fs } from '../../platform';

export type FlashModeSetting = 'bootloader' | 'partition' | 'keep_data' | 'partition_erase' | 'full_erase' | 'erase_only';
export type PostFlashActionSetting = 'reboot' | 'poweroff' | 'none';
export type UsbBackendSetting = 'winusb' | 'libusb';
export type ThemeModeSetting = 'light' | 'dark' | 'system';

/** The user's settings, in the order the file holds them; unknown fields of the file are carried along. */
export interface AppSettings {
  sidebarCollapsed: boolean;
  defaultFlashMode: FlashModeSetting;
  autoScanDevices: boolean;
  verifyDownload: boolean;
  postFlashAction: PostFlashActionSetting;
  rememberLastImage: boolean;
  lastImagePath: string | null;
  usbBackend: UsbBackendSetting;
  language: string | null;
  themeMode: ThemeModeSetting | null;
  themeIdDark: string | null;
  themeIdLight: string | null;
  [extra: string]: unknown;
}

export const SETTINGS_DIR = '.quorvane';
export const SETTINGS_FILE_NAME = 'settings.json';
export const SETTINGS_PATH = `${SETTINGS_DIR}/${SETTINGS_FILE_NAME}`;
const TEMP_PATH = `${SETTINGS_PATH}.tmp`;
const HOME = { baseDir: BaseDirectory.Home };

export function isWindowsUserAgent(userAgent: string = navigator.userAgent): boolean {
  return userAgent.toLowerCase().includes('windows');
}

export function defaultSettings(userAgent: string = navigator.userAgent): AppSettings {
  return {
    sidebarCollapsed: false,
    defaultFlashMode: 'keep_data',
    autoScanDevices: true,
    verifyDownload: true,
    postFlashAction: 'reboot',
    rememberLastImage: false,
    lastImagePath: null,
    usbBackend: isWindowsUserAgent(userAgent) ? 'winusb' : 'libusb',
    language: 'zh-CN',
    themeMode: 'dark',
    themeIdDark: 'catppuccin-mocha',
    themeIdLight: 'catppuccin-latte',
  };
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze(defaultSettings());

/** Two-space JSON without a trailing newline, the file's format. */
export function settingsText(settings: AppSettings): string {
  return JSON.stringify(settings, null, 2);
}

/** Brings a parsed file of any earlier version to the current fields. */
export function migrateSettings(parsed: Record<string, unknown>): AppSettings {
  const record = { ...parsed };
  if ('themeId' in record && !('themeIdDark' in record) && !('themeIdLight' in record)) {
    const id = record.themeId;
    if (id === 'catppuccin-dark') record.themeIdDark = 'catppuccin-mocha';
    else if (id === 'catppuccin-light') record.themeIdLight = 'catppuccin-latte';
    else if (typeof id === 'string' && id.endsWith('-dark')) record.themeIdDark = id;
    else if (typeof id === 'string' && id.endsWith('-light')) record.themeIdLight = id;
    delete record.themeId;
  }
  if (record.themeIdDark === 'catppuccin-dark') record.themeIdDark = 'catppuccin-mocha';
  if (record.themeIdLight === 'catppuccin-light') record.themeIdLight = 'catppuccin-latte';
  return { ...defaultSettings(), ...record } as AppSettings;
}

function mirrorThemeKeys(settings: AppSettings): void {
  const keys: [string, unknown][] = [
    ['app-theme', settings.themeMode],
    ['app-theme-id-dark', settings.themeIdDark],
    ['app-theme-id-light', settings.themeIdLight],
  ];
  try {
    for (const [key, value] of keys) {
      // A null field is not stored as the text "null": the head script's default applies instead.
      if (typeof value === 'string') localStorage.setItem(key, value);
      else localStorage.removeItem(key);
    }
  } catch (error) {
    console.error('Failed to store theme settings:', error);
  }
}

export async function ensureSettingsDir(): Promise<void> {
  if (!(await fs.exists(SETTINGS_DIR, HOME))) await fs.mkdir(SETTINGS_DIR, { ...HOME, recursive: true });
}

function parseSettingsText(text: string): Record<string, unknown> {
  const parsed: unknown = JSON.parse(text);
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new SyntaxError('settings file does not hold a JSON object');
  }
  return parsed as Record<string, unknown>;
}

// Written beside the file and renamed over it, so a crash mid-write never leaves half a file.
async function writeSettingsFile(settings: AppSettings): Promise<void> {
  await fs.writeTextFile(TEMP_PATH, settingsText(settings), HOME);
  await fs.rename(TEMP_PATH, SETTINGS_PATH, HOME);
}

export async function loadSettings(): Promise<AppSettings> {
  try {
    if (!(await fs.exists(SETTINGS_PATH, HOME))) {
      await ensureSettingsDir();
      const defaults = defaultSettings();
      await writeSettingsFile(defaults);
      mirrorThemeKeys(defaults);
      return defaults;
    }
    const settings = migrateSettings(parseSettingsText(await fs.readTextFile(SETTINGS_PATH, HOME)));
    mirrorThemeKeys(settings);
    return settings;
  } catch (error) {
    console.error(`Failed to load settings file ${SETTINGS_FILE_NAME}, using default settings:`, error);
    return defaultSettings();
  }
}

/**
 * The settings as they stand on disk, for a save to build on. A file that cannot be parsed is
 * renamed aside first, so that the user's data is never overwritten unseen.
 */
async function currentSettingsForSave(): Promise<AppSettings> {
  if (!(await fs.exists(SETTINGS_PATH, HOME))) return defaultSettings();
  const text = await fs.readTextFile(SETTINGS_PATH, HOME);
  try {
    return migrateSettings(parseSettingsText(text));
  } catch (error) {
    const aside = `${SETTINGS_PATH}.broken-${Date.now()}`;
    await fs.rename(SETTINGS_PATH, aside, HOME);
    console.warn(`Settings file could not be parsed and was kept as ${aside}:`, error);
    return defaultSettings();
  }
}

let saveQueue: Promise<unknown> = Promise.resolve();

/**
 * Writes the given fields into the settings file: the file is read again, the change applied and
 * the result written back, one save at a time in call order. Pass only the fields being changed,
 * so a change made elsewhere meanwhile is never overwritten with a stale copy. Never fails:
 * answers the record written, or null when the write failed (the reason goes to the console).
 */
export function saveSettings(change: Partial<AppSettings>): Promise<AppSettings | null> {
  // The record as it is at the call, whatever the caller does with its object afterwards.
  const snapshot = JSON.parse(JSON.stringify(change)) as Partial<AppSettings>;
  const step = saveQueue.then(async () => {
    try {
      await ensureSettingsDir();
    } catch (error) {
      console.error('Failed to create settings directory:', error);
    }
    try {
      const merged = { ...(await currentSettingsForSave()), ...snapshot } as AppSettings;
      await writeSettingsFile(merged);
      mirrorThemeKeys(merged);
      return merged;
    } catch (error) {
      console.error('Failed to save settings:', error);
      return null;
    }
  });
  saveQueue = step.catch((error) => console.error('Save queue error:', error));
  return step;
}

/** The fields of `edited` that differ from `original`: what a dialog's working copy changed. */
export function changedSettings(original: AppSettings, edited: AppSettings): Partial<AppSettings> {
  const change: Partial<AppSettings> = {};
  for (const key of Object.keys(edited)) {
    if (JSON.stringify(edited[key]) !== JSON.stringify(original[key])) change[key] = edited[key];
  }
  return change;
}
