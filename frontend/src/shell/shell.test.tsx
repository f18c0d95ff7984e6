import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { changeLanguage, initI18n } from '../i18n';
import { AppRoot } from './AppRoot';
import { setFlashRunState, type FlashRunState } from './flashRunState';
import { Popup } from './Popup';
import { SETTINGS_PATH } from './settings/settings';
import { installFakeHome, type FakeHome } from './testing/fakeHome';

let shell: FakeShell;
let home: FakeHome;

beforeAll(async () => {
  await initI18n();
});

beforeEach(async () => {
  localStorage.clear();
  await changeLanguage('zh-CN');
  shell = installFakeShell();
  home = installFakeHome(shell);
  shell.on('plugin:window|show', null).on('efex_set_usb_backend', null);
});

afterEach(() => {
  cleanup();
  shell.uninstall();
  setFlashRunState({ getIsFlashing: () => false, onProgress: () => () => {}, onComplete: () => () => {} });
});

const toolNames = () => [...document.querySelectorAll('.sidebar-item-name')].map((e) => e.textContent);
const toolButton = (id: string) => document.querySelector(`[data-tool-id="${id}"]`) as HTMLButtonElement;

async function startShell() {
  render(<AppRoot />);
  await screen.findByText('FEL固件烧写', { selector: '.sidebar-item-name' });
  await waitFor(() => expect(shell.commands()).toContain('efex_set_usb_backend'));
}

describe('start-up', () => {
  it('loads the settings before showing the window, then lists the six tools and sends the USB transport', async () => {
    await startShell();
    const commands = shell.commands();
    expect(commands.indexOf('plugin:window|show')).toBeGreaterThan(commands.indexOf('plugin:fs|rename'));
    expect(home.files.has(SETTINGS_PATH)).toBe(true);
    expect(toolNames()).toEqual(['FEL固件烧写', '扇区固件烧写', '通用固件烧写', '固件解析提取', 'EFEL 工具箱', 'ADB 文件浏览']);
    expect(shell.callsTo('efex_set_usb_backend')).toEqual([{ backend: 'libusb' }]);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(document.documentElement.style.getPropertyValue('--color-accent-dim')).toBe('rgba(137, 180, 250, 0.733)');
  });

  it('applies the stored language, collapse flag and theme mode', async () => {
    home.dirs.add('.quorvane');
    home.files.set(SETTINGS_PATH, JSON.stringify({ language: 'en-US', sidebarCollapsed: true, themeMode: 'light', usbBackend: 'winusb' }));
    render(<AppRoot />);
    await waitFor(() => expect(document.querySelector('.sidebar--collapsed')).not.toBeNull());
    await waitFor(() => expect(toolButton('firmware-flash').title).toBe('Allwinner IMG Flash'));
    expect(document.querySelector('.sidebar-item-name')).toBeNull();
    expect(document.querySelector('.sidebar-header h1')).toBeNull();
    expect((document.querySelector('.sidebar-toggle') as HTMLElement).title).toBe('Expand Sidebar');
    expect(localStorage.getItem('i18nextLng')).toBe('en-US');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    await waitFor(() => expect(shell.callsTo('efex_set_usb_backend')).toEqual([{ backend: 'winusb' }]));
  });

  it('goes on when the USB transport is refused', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('efex_set_usb_backend', () => {
      throw 'invalid backend';
    });
    await startShell();
    await waitFor(() => expect(consoleError).toHaveBeenCalledWith('Failed to set USB backend:', expect.objectContaining({ message: 'invalid backend' })));
    expect(toolNames()).toHaveLength(6);
  });
});

describe('sidebar', () => {
  it('switches tools, mounting only the active page afresh', async () => {
    await startShell();
    fireEvent.click(toolButton('firmware-loader'));
    expect(toolButton('firmware-loader').className).toContain('active');
    expect(document.querySelector('.page-container h2')?.textContent).toBe('固件镜像解析提取');
    expect(document.querySelectorAll('.page-container')).toHaveLength(1);
  });

  it('locks every other tool, the toggle and the settings button while a flash runs', async () => {
    let flashing = true;
    const completions: ((ok: boolean) => void)[] = [];
    const runs: FlashRunState = {
      getIsFlashing: () => flashing,
      onProgress: () => () => {},
      onComplete: (cb) => (completions.push(cb), () => {}),
    };
    setFlashRunState(runs);
    await startShell();
    expect(document.querySelector('.sidebar--locked')).not.toBeNull();
    expect(toolButton('adb-explorer').disabled).toBe(true);
    expect(toolButton('firmware-flash').disabled).toBe(false);
    fireEvent.click(toolButton('adb-explorer'));
    expect(toolButton('firmware-flash').className).toContain('active');
    expect((document.querySelector('.sidebar-settings-btn') as HTMLButtonElement).disabled).toBe(true);
    expect((document.querySelector('.sidebar-toggle') as HTMLButtonElement).disabled).toBe(true);

    flashing = false;
    act(() => completions.forEach((cb) => cb(false)));
    expect(document.querySelector('.sidebar--locked')).toBeNull();
    fireEvent.click(toolButton('adb-explorer'));
    expect(toolButton('adb-explorer').className).toContain('active');
  });

  it('swallows Ctrl+F and Cmd+F but not Ctrl+Shift+F', async () => {
    await startShell();
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press({ key: 'f', ctrlKey: true })).toBe(true);
    expect(press({ key: 'f', metaKey: true })).toBe(true);
    expect(press({ key: 'F', ctrlKey: true, shiftKey: true })).toBe(false);
    expect(press({ key: 'f' })).toBe(false);
  });
});

describe('settings dialog', () => {
  async function openSettings() {
    await startShell();
    fireEvent.click(document.querySelector('.sidebar-settings-btn')!);
    await screen.findByRole('dialog');
  }
  // The tool page behind the dialog may show the same texts.
  const inDialog = (label: string) => screen.getByText(label, { selector: '.settings-panel *' }).parentElement!;
  const select = (label: string) => inDialog(label).querySelector('select')!;
  const checkbox = (label: string) => inDialog(label).querySelector('input')!;
  const stored = () => JSON.parse(home.files.get(SETTINGS_PATH)!);

  it('writes the fields changed so far when the language changes, and switches every text', async () => {
    await openSettings();
    fireEvent.click(checkbox('校验下载的镜像'));
    fireEvent.change(select('语言'), { target: { value: 'en-US' } });
    await waitFor(() => expect(stored()).toMatchObject({ language: 'en-US', verifyDownload: false }));
    await screen.findByText('Allwinner IMG Flash', { selector: '.sidebar-item-name' });
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(stored().verifyDownload).toBe(false);
  });

  it('collapses the sidebar at once when a setting is reported with sidebarCollapsed', async () => {
    await openSettings();
    fireEvent.click(checkbox('默认收起侧边栏'));
    fireEvent.change(select('主题模式'), { target: { value: 'light' } });
    await waitFor(() => expect(document.querySelector('.sidebar--collapsed')).not.toBeNull());
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(stored()).toMatchObject({ themeMode: 'light', sidebarCollapsed: true });
  });

  it('writes a choice set back to its starting value, whether saved at once or by Save', async () => {
    await openSettings();
    fireEvent.change(select('语言'), { target: { value: 'en-US' } });
    await waitFor(() => expect(stored().language).toBe('en-US'));
    fireEvent.change(select('Language'), { target: { value: 'zh-CN' } });
    await waitFor(() => expect(stored().language).toBe('zh-CN'));

    // The collapse flag goes out with the theme change, then is cleared again before Save.
    fireEvent.click(checkbox('默认收起侧边栏'));
    fireEvent.change(select('主题模式'), { target: { value: 'light' } });
    await waitFor(() => expect(stored()).toMatchObject({ themeMode: 'light', sidebarCollapsed: true }));
    fireEvent.change(select('主题模式'), { target: { value: 'dark' } });
    fireEvent.click(checkbox('默认收起侧边栏'));
    fireEvent.click(screen.getByText('保存'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(stored()).toMatchObject({ language: 'zh-CN', themeMode: 'dark', sidebarCollapsed: false });
    expect(document.querySelector('.sidebar--collapsed')).toBeNull();
  });

  it('stays open and writes nothing when the USB transport is refused on save', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openSettings();
    const before = home.files.get(SETTINGS_PATH);
    shell.on('efex_set_usb_backend', () => {
      throw 'busy';
    });
    fireEvent.click(checkbox('自动扫描设备（热插拔）'));
    fireEvent.click(screen.getByText('保存'));
    await waitFor(() => expect(consoleError).toHaveBeenCalledWith('Failed to save settings:', expect.objectContaining({ message: 'busy' })));
    expect(screen.getByRole('dialog')).not.toBeNull();
    expect(home.files.get(SETTINGS_PATH)).toBe(before);
    expect(screen.getByText('保存')).not.toBeNull();
  });

  it('saves and closes; offers only the LibUSB choice off Windows', async () => {
    await openSettings();
    expect([...select('USB 驱动').options].map((o) => o.value)).toEqual(['libusb']);
    fireEvent.change(select('默认烧录模式'), { target: { value: 'full_erase' } });
    fireEvent.click(screen.getByText('保存'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(stored().defaultFlashMode).toBe('full_erase');
  });

  it('shows a failed update check as failed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('get_system_proxy', null).on('plugin:updater|check', () => {
      throw 'offline';
    });
    await openSettings();
    fireEvent.click(screen.getByText('检查更新'));
    await screen.findByText('检查更新失败');
    expect(screen.queryByText('已是最新版本')).toBeNull();
  });
});

describe('Popup', () => {
  it('closes itself after its duration and calls onClose once; without one it stays', () => {
    vi.useFakeTimers();
    try {
      const onClose = vi.fn();
      const { rerender } = render(<Popup visible type="success" title="T" message={'a\nb'} duration={3000} onClose={onClose} />);
      expect(document.querySelector('.popup.popup-success .popup-icon')!.textContent).toBe('✓');
      act(() => vi.advanceTimersByTime(2999));
      expect(document.querySelector('.popup')).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(document.querySelector('.popup')).toBeNull();
      expect(onClose).toHaveBeenCalledTimes(1);

      rerender(<Popup visible={false} onClose={onClose} />);
      rerender(<Popup visible onClose={onClose} />);
      act(() => vi.advanceTimersByTime(60000));
      expect(document.querySelector('.popup.popup-info')).not.toBeNull();
      fireEvent.click(document.querySelector('.popup')!);
      expect(document.querySelector('.popup')).not.toBeNull();
      fireEvent.click(document.querySelector('.popup-overlay')!);
      expect(document.querySelector('.popup')).toBeNull();
      expect(onClose).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
