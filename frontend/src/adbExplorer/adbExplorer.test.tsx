import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdbFileEntry } from '../device';
import { inEnglish } from '../flash/testing/run';
import { AdbExplorerPage } from '../pages/AdbExplorerPage';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { fileIconFor } from './fileIcons';
import { fitMenu } from './hooks';
import { childPath, localFileName, nextNewFolderName, parentPathOf, shellQuote, sortListing } from './paths';
import { decodeText } from './TextEditor';

vi.mock('../shell/CodeEditor', () => ({
  CodeEditor: ({ value, onChange }: { value: string; onChange: (v: string) => void }) => (
    <textarea className="test-editor" value={value} onChange={(e) => onChange(e.target.value)} />
  ),
}));

const entry = (name: string, dir = false, folder = '/sdcard'): AdbFileEntry => ({
  name,
  path: childPath(folder, name),
  size: 10,
  is_directory: dir,
  modified_time: 0,
  permissions: '644',
});

describe('explorer paths and names', () => {
  it('builds child and parent paths', () => {
    expect([childPath('/', 'data'), childPath('/sdcard', 'data')]).toEqual(['/data', '/sdcard/data']);
    expect([parentPathOf('/sdcard'), parentPathOf('/a/b'), parentPathOf('/')]).toEqual(['/', '/a', null]);
  });

  it('drops repeated paths and puts folders first, each by name', () => {
    const listing = sortListing([entry('b.txt'), entry('zdir', true), entry('a.txt'), entry('b.txt'), entry('adir', true)]);
    expect(listing.map((e) => e.name)).toEqual(['adir', 'zdir', 'a.txt', 'b.txt']);
  });

  it('picks the first free new-folder name among folders only', () => {
    expect(nextNewFolderName([entry('New_Folder', true), entry('New_Folder_1', true)])).toBe('New_Folder_2');
    expect(nextNewFolderName([entry('New_Folder')])).toBe('New_Folder');
  });

  it('quotes shell words whatever they hold', () => {
    expect(shellQuote("it's $HOME")).toBe(`'it'\\''s $HOME'`);
  });

  it.each([
    ['Makefile', false, '🔨'],
    ['photo.JPG', false, '🖼️'],
    ['.bashrc', false, '📄'],
    ['README', false, '📖'],
    ['app.apk', false, '🤖'],
    ['noext', false, '📄'],
    ['src.old', true, '📂'],
    ['Source', true, '📂'],
    ['sources', true, '📁'],
  ])('%s (folder %s) shows %s', (name, dir, icon) => expect(fileIconFor(name, dir)).toBe(icon));

  it('keeps cached copies inside the cache folder and decodes text leniently', () => {
    expect([localFileName('../x'), localFileName('..'), localFileName('a.txt')]).toEqual(['.._x', '_', 'a.txt']);
    expect(decodeText(Uint8Array.of(0xef, 0xbb, 0xbf, 0x61, 0xe9, 0x62))).toBe('a\ufffdb');
  });

  it('moves a menu back inside the window', () => {
    expect(fitMenu({ x: 950, y: 700 }, { width: 100, height: 200 }, { width: 1000, height: 800 })).toEqual({ x: 892, y: 592 });
    expect(fitMenu({ x: 2, y: 3 }, { width: 100, height: 100 }, { width: 1000, height: 800 })).toEqual({ x: 8, y: 8 });
  });
});

// The application's own cache folder is private to the user; the shared temporary folder is not.
const FOLDERS: Record<string, string> = { temp: '/tmp', appCache: '/home/u/.cache/com.brellmoor.quorvane', download: '/home/u/Downloads' };
const CACHE = '/home/u/.cache/com.brellmoor.quorvane/quorvane-cache';

describe('explorer page', () => {
  let shell: FakeShell;
  let listings: Record<string, AdbFileEntry[]>;

  beforeAll(inEnglish);
  beforeEach(() => {
    vi.useFakeTimers();
    listings = {
      '/': [entry('sdcard', true, '/'), entry('data', true, '/')],
      '/sdcard': [entry("it's.txt"), entry('photo.jpg'), entry('Music', true)],
    };
    shell = installFakeShell()
      .on('adb_check_server', { running: true, version: null, port: 5037 })
      .on('adb_get_selected_device', null)
      .on('adb_list_devices', [{ serial: 'S1', state: 'device', model: null, product: null, device: null, transport_id: null }])
      .on('adb_select_device', null)
      .on('adb_root', '')
      .on('adb_list_directory', ({ path }) => ({ path, items: listings[String(path)] ?? [] }))
      .on('adb_shell_command', '')
      .on('adb_rename', '')
      .on('adb_make_directory', ({ path }) => (listings['/sdcard'].push(entry(String(path).split('/').pop()!, true)), ''))
      .on('adb_push_file', null)
      .on('adb_pull_file', null)
      .on('plugin:path|resolve_directory', ({ directory }) => FOLDERS[String(directory)])
      .on('plugin:path|join', ({ paths }) => (paths as string[]).join('/'))
      .on('plugin:fs|exists', true)
      .on('plugin:fs|mkdir', null)
      .on('plugin:fs|read_file', Uint8Array.from([...'hello'].map((c) => c.charCodeAt(0))))
      .on('plugin:fs|write_text_file', null);
  });
  afterEach(() => {
    cleanup();
    shell.uninstall();
    vi.useRealTimers();
  });

  const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
  const $$ = (selector: string) => [...document.querySelectorAll(selector)] as HTMLElement[];
  const names = () => $$('.nautilus-file-name').map((e) => e.textContent);
  const tile = (name: string) => $$('.nautilus-file-item').find((e) => e.querySelector('.nautilus-file-name')?.textContent === name)!;
  async function until(condition: () => boolean) {
    for (let i = 0; i < 200 && !condition(); i++) await act(() => vi.advanceTimersByTimeAsync(25));
    expect(condition()).toBe(true);
  }
  async function openSdcard() {
    render(<AdbExplorerPage />);
    await until(() => names().includes('sdcard'));
    await act(async () => void fireEvent.doubleClick(tile('sdcard')));
    await until(() => names().includes('Music'));
  }
  const menuAction = async (name: string, action: string) => {
    await act(async () => void fireEvent.contextMenu(tile(name)));
    await act(async () => void fireEvent.click($(`[data-action="${action}"]`)));
  };

  it('shows only the warning while the server is not running', async () => {
    shell.on('adb_check_server', { running: false, version: null, port: 5037 });
    render(<AdbExplorerPage />);
    await until(() => !!$('.nautilus-server-warning'));
    expect(shell.commands()).not.toContain('adb_list_devices');
  });

  it('selects the single device, checks root and lists folders first', async () => {
    await openSdcard();
    expect(shell.commands().slice(0, 6)).toEqual([
      'adb_check_server',
      'adb_get_selected_device',
      'adb_list_devices',
      'adb_select_device',
      'adb_root',
      'adb_list_directory',
    ]);
    expect(names()).toEqual(['Music', "it's.txt", 'photo.jpg']);
    expect($('.nautilus-root').className).toContain('root-yes');
    expect($('.nautilus-statusbar').textContent).toBe('1 folders, 2 files');
  });

  it.each([
    ['the rescan', 'adb_list_devices'],
    ['the reselection', 'adb_select_device'],
  ])('reports the root action as failed when %s fails', async (_, failing) => {
    shell.on('adb_root', () => {
      throw 'adbd cannot run as root in production builds';
    });
    await openSdcard();
    expect($('.nautilus-root').className).toContain('root-no');
    shell.on(failing, () => {
      throw 'device offline';
    });
    await act(async () => void fireEvent.click($('.nautilus-root')));
    await until(() => !!$('.nautilus-error-bar'));
    expect($('.nautilus-error-bar span').textContent).toBe('Failed to get root permission');
  });

  it('deselects a device that is gone at the next scan', async () => {
    await openSdcard();
    const other = { serial: 'S2', state: 'device', model: 'Pad', product: null, device: null, transport_id: null };
    shell.on('adb_list_devices', [other, { ...other, serial: 'S3', model: null }]);
    await act(async () => void fireEvent.click($('.nautilus-scan')));
    await until(() => !!$('.nautilus-empty'));
    expect($('.nautilus-empty').textContent).toContain('Please select an ADB device first');
    expect($('.nautilus-root')).toBeNull();
    expect([...$('.nautilus-device-select').querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Select device...', 'Pad', 'S3']);
  });

  it('copies with one quoted shell command and keeps the clipboard; cut moves and empties it', async () => {
    await openSdcard();
    await menuAction("it's.txt", 'copy');
    await act(async () => void fireEvent.click($('.nautilus-paste-btn')));
    await until(() => shell.callsTo('adb_shell_command').length === 1);
    expect(shell.callsTo('adb_shell_command')[0].command).toBe(`cp -r '/sdcard/it'\\''s.txt' '/sdcard/it'\\''s.txt'`);
    expect($('.nautilus-statusbar').textContent).toContain('Clipboard: it\'s.txt');

    await menuAction('photo.jpg', 'cut');
    await act(async () => void fireEvent.doubleClick(tile('Music')));
    await until(() => $$('.nautilus-path-segment.active')[0]?.textContent === 'Music');
    await act(async () => void fireEvent.click($('.nautilus-paste-btn')));
    await until(() => shell.callsTo('adb_rename').length === 1);
    expect(shell.callsTo('adb_rename')[0]).toEqual({ serial: 'S1', oldPath: '/sdcard/photo.jpg', newPath: '/sdcard/Music/photo.jpg' });
    await until(() => !$('.nautilus-paste-btn'));
  });

  it('creates a new folder under its default name and renames it only to a new, non-blank name', async () => {
    await openSdcard();
    const newFolder = async () => {
      await act(async () => void fireEvent.contextMenu($('.nautilus-content')));
      await act(async () => void fireEvent.click($('[data-action="newFolder"]')));
      await until(() => !!$('.nautilus-rename-input'));
    };
    await newFolder();
    expect(shell.callsTo('adb_make_directory')[0].path).toBe('/sdcard/New_Folder');
    await act(async () => void fireEvent.keyDown($('.nautilus-rename-input'), { key: 'Enter' }));
    await until(() => !$('.nautilus-rename-input'));
    expect(shell.callsTo('adb_rename')).toHaveLength(0);

    await newFolder();
    expect(shell.callsTo('adb_make_directory')[1].path).toBe('/sdcard/New_Folder_1');
    const field = $('.nautilus-rename-input') as HTMLInputElement;
    field.value = 'Photos';
    await act(async () => void fireEvent.keyDown(field, { key: 'Enter' }));
    await until(() => shell.callsTo('adb_rename').length === 1);
    expect(shell.callsTo('adb_rename')[0]).toMatchObject({ oldPath: '/sdcard/New_Folder_1', newPath: '/sdcard/Photos' });
  });

  it('uploads dropped files in order and stops at the first failure', async () => {
    await openSdcard();
    shell.on('adb_push_file', ({ localPath }) => {
      if (localPath === '/home/u/b.bin') throw 'Push failed: no space';
      return null;
    });
    await act(async () => shell.emit('window://drag-drop', { paths: ['/home/u/a.bin', '/home/u/b.bin', 'C:\\u\\c.bin'], position: { x: 0, y: 0 } }));
    await until(() => !!$('.nautilus-error-bar'));
    expect(shell.callsTo('adb_push_file').map((c) => c.remotePath)).toEqual(['/sdcard/a.bin', '/sdcard/b.bin']);
    expect($('.nautilus-error-bar span').textContent).toBe('Failed to upload: Push failed: no space');
  });

  // The name comes from the device; the save dialog proposes a place inside the download folder whatever it holds.
  it.each([
    ['a.txt', 'download', '/home/u/Downloads/a.txt'],
    ['../../x', 'download', '/home/u/Downloads/.._.._x'],
    ['/home/u/.bashrc', 'download', '/home/u/Downloads/_home_u_.bashrc'],
    ['..\\..\\x', 'download', '/home/u/Downloads/.._.._x'],
    ['..', 'downloadFolder', '/home/u/Downloads/_'],
    ['../../.config', 'downloadFolder', '/home/u/Downloads/.._.._.config'],
  ])('downloading %s proposes a place inside the download folder', async (name, action, proposed) => {
    listings['/sdcard'].push(entry(name, action === 'downloadFolder'));
    shell.on('plugin:dialog|save', null);
    await openSdcard();
    await menuAction(name, action);
    await until(() => shell.callsTo('plugin:dialog|save').length === 1);
    expect(shell.callsTo('plugin:dialog|save')[0].options).toMatchObject({ defaultPath: proposed });
  });

  it('edits a text file and pushes it back on save; closing asks only with changes', async () => {
    await openSdcard();
    await act(async () => void fireEvent.doubleClick(tile("it's.txt")));
    await until(() => !!$('.test-editor'));
    expect(($('.test-editor') as HTMLTextAreaElement).value).toBe('hello');
    act(() => void fireEvent.change($('.test-editor'), { target: { value: 'hello!' } }));
    expect($('.nautilus-edit-modified')).not.toBeNull();

    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await act(async () => void fireEvent.click($('.nautilus-close-btn')));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect($('.test-editor')).not.toBeNull();

    await act(async () => void fireEvent.click($('.nautilus-save-btn')));
    await until(() => shell.callsTo('adb_push_file').length === 1);
    expect(shell.callsTo('plugin:fs|write_text_file')[0]).toMatchObject({ path: `${CACHE}/it's.txt` });
    expect(shell.callsTo('adb_pull_file')[0]).toMatchObject({ localPath: `${CACHE}/it's.txt` });
    expect(shell.callsTo('plugin:fs|mkdir')[0]).toEqual({ path: CACHE, baseDir: null, recursive: true, mode: 0o700 });
    expect(shell.callsTo('adb_push_file')[0]).toMatchObject({ remotePath: "/sdcard/it's.txt" });
    await until(() => !$('.nautilus-edit-modified'));
    await act(async () => void fireEvent.click($('.nautilus-close-btn')));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect($('.test-editor')).toBeNull();
  });
});
