import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../platform/testing';
import { installFakeHome, type FakeHome } from '../testing/fakeHome';
import { changedSettings, defaultSettings, loadSettings, migrateSettings, saveSettings, SETTINGS_PATH } from './settings';

const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';

let shell: FakeShell;
let home: FakeHome;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell();
  home = installFakeHome(shell);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => shell.uninstall());

const stored = () => JSON.parse(home.files.get(SETTINGS_PATH)!);

describe('defaults', () => {
  it('creates a missing file with the exact defaults, two-space JSON and no trailing newline', async () => {
    const settings = await loadSettings();
    expect(home.files.get(SETTINGS_PATH)).toBe(
      [
        '{',
        '  "sidebarCollapsed": false,',
        '  "defaultFlashMode": "keep_data",',
        '  "autoScanDevices": true,',
        '  "verifyDownload": true,',
        '  "postFlashAction": "reboot",',
        '  "rememberLastImage": false,',
        '  "lastImagePath": null,',
        `  "usbBackend": "${defaultSettings().usbBackend}",`,
        '  "language": "zh-CN",',
        '  "themeMode": "dark",',
        '  "themeIdDark": "catppuccin-mocha",',
        '  "themeIdLight": "catppuccin-latte"',
        '}',
      ].join('\n'),
    );
    expect(home.dirs.has('.quorvane')).toBe(true);
    expect(settings).toEqual(defaultSettings());
    expect([localStorage.getItem('app-theme'), localStorage.getItem('app-theme-id-dark'), localStorage.getItem('app-theme-id-light')]).toEqual([
      'dark',
      'catppuccin-mocha',
      'catppuccin-latte',
    ]);
  });

  it('picks the USB transport from the user agent', () => {
    expect(defaultSettings(WINDOWS_UA).usbBackend).toBe('winusb');
    expect(defaultSettings(LINUX_UA).usbBackend).toBe('libusb');
  });
});

describe('migration', () => {
  it.each([
    ['an old dark theme id', { themeId: 'dracula-dark' }, { themeIdDark: 'dracula-dark', themeIdLight: 'catppuccin-latte' }],
    ['the old light catppuccin id', { themeId: 'catppuccin-light' }, { themeIdDark: 'catppuccin-mocha', themeIdLight: 'catppuccin-latte' }],
    ['the old dark catppuccin id', { themeId: 'catppuccin-dark' }, { themeIdDark: 'catppuccin-mocha' }],
    ['an id with no variant ending', { themeId: 'plain' }, { themeIdDark: 'catppuccin-mocha', themeIdLight: 'catppuccin-latte' }],
    ['an old id in the dark field', { themeIdDark: 'catppuccin-dark' }, { themeIdDark: 'catppuccin-mocha' }],
    ['a null language', { language: null }, { language: null }],
  ])('%s', (_name, file, expected) => {
    const migrated = migrateSettings(file);
    expect(migrated).toMatchObject(expected);
    expect('themeId' in migrated).toBe(false);
  });

  it('keeps an old themeId beside new fields, and unknown fields, and writes them back', async () => {
    home.dirs.add('.quorvane');
    home.files.set(SETTINGS_PATH, JSON.stringify({ themeId: 'github-light', themeIdDark: 'github-dark', extra: 7 }));
    const loaded = await loadSettings();
    expect(loaded).toMatchObject({ themeId: 'github-light', themeIdDark: 'github-dark', extra: 7 });
    expect(home.files.get(SETTINGS_PATH)).toBe(JSON.stringify({ themeId: 'github-light', themeIdDark: 'github-dark', extra: 7 }));
    await saveSettings({ verifyDownload: false });
    expect(Object.keys(stored())).toEqual([...Object.keys(defaultSettings()), 'themeId', 'extra']);
    expect(stored()).toMatchObject({ themeId: 'github-light', themeIdDark: 'github-dark', verifyDownload: false });
  });
});

describe('damaged or unreadable files', () => {
  it('loads the defaults from a file that is not JSON, leaves it, and sets it aside before the next save', async () => {
    home.dirs.add('.quorvane');
    home.files.set(SETTINGS_PATH, '{"language": "en-US",');
    localStorage.setItem('app-theme', 'light');
    expect(await loadSettings()).toEqual(defaultSettings());
    expect(home.files.get(SETTINGS_PATH)).toBe('{"language": "en-US",');
    expect(localStorage.getItem('app-theme')).toBe('light');
    expect(consoleError.mock.calls[0][0]).toBe('Failed to load settings file settings.json, using default settings:');

    await saveSettings({ themeMode: 'system' });
    const aside = [...home.files.keys()].find((p) => p.startsWith(`${SETTINGS_PATH}.broken-`));
    expect(aside && home.files.get(aside)).toBe('{"language": "en-US",');
    expect(stored()).toEqual({ ...defaultSettings(), themeMode: 'system' });
  });

  it('answers the defaults when the file cannot be read', async () => {
    home.dirs.add('.quorvane');
    home.files.set(SETTINGS_PATH, '{}');
    home.fail.read_text_file = 'permission denied';
    expect(await loadSettings()).toEqual(defaultSettings());
  });
});

describe('saving', () => {
  it('reads the file again and applies only the change, so other writers are not undone', async () => {
    await loadSettings();
    // Another page records the last image meanwhile.
    home.files.set(SETTINGS_PATH, JSON.stringify({ ...stored(), lastImagePath: '/img/a.img' }, null, 2));
    const saved = await saveSettings({ language: 'en-US' });
    expect(stored()).toMatchObject({ language: 'en-US', lastImagePath: '/img/a.img' });
    expect(saved).toEqual(stored());
  });

  it('writes through a temporary file renamed over the settings file, in call order', async () => {
    await loadSettings();
    const change = { themeMode: 'light' as const };
    const first = saveSettings(change);
    change.themeMode = 'dark' as never; // the text written is the change as it was at the call
    const second = saveSettings({ themeMode: 'system', language: 'en-US' });
    await Promise.all([first, second]);
    const writes = shell.calls.filter((c) => c.cmd === 'plugin:fs|write_text_file' || c.cmd === 'plugin:fs|rename');
    expect(writes.slice(-4).map((c) => c.cmd)).toEqual(['plugin:fs|write_text_file', 'plugin:fs|rename', 'plugin:fs|write_text_file', 'plugin:fs|rename']);
    expect(JSON.parse(String(writes.at(-4)!.args.text)).themeMode).toBe('light');
    expect(writes.at(-1)!.args).toMatchObject({ oldPath: `${SETTINGS_PATH}.tmp`, newPath: SETTINGS_PATH, baseDir: 'home' });
    expect(stored()).toMatchObject({ themeMode: 'system', language: 'en-US' });
    expect(home.files.has(`${SETTINGS_PATH}.tmp`)).toBe(false);
    expect(localStorage.getItem('app-theme')).toBe('system');
  });

  it('reports a failed write on the console, leaves local storage, and keeps the queue going', async () => {
    await loadSettings();
    home.fail.write_text_file = 'disk full';
    expect(await saveSettings({ themeMode: 'light' })).toBeNull();
    expect(consoleError).toHaveBeenCalledWith('Failed to save settings:', 'disk full');
    expect(localStorage.getItem('app-theme')).toBe('dark');
    delete home.fail.write_text_file;
    await saveSettings({ themeMode: 'light' });
    expect(stored().themeMode).toBe('light');
  });

  it('still writes when the folder check fails', async () => {
    home.dirs.add('.quorvane');
    shell.on('plugin:fs|exists', (args) => {
      if (args.path === '.quorvane') throw 'exists failed';
      return home.files.has(String(args.path));
    });
    await saveSettings({ language: 'en-US' });
    expect(consoleError).toHaveBeenCalledWith('Failed to create settings directory:', 'exists failed');
    expect(stored().language).toBe('en-US');
  });
});

describe('changedSettings', () => {
  it('lists the fields a working copy changed', () => {
    const original = defaultSettings(LINUX_UA);
    expect(changedSettings(original, { ...original, verifyDownload: false, language: 'en-US' })).toEqual({ verifyDownload: false, language: 'en-US' });
    expect(changedSettings(original, { ...original })).toEqual({});
  });
});
