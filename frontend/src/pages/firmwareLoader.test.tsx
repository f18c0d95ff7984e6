import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { IMAGE_PATH, serveImage } from '../flash/testing/flashImage';
import { inEnglish } from '../flash/testing/run';
import { partitionFlags, toFexFileName } from '../hooks/useFirmwareLoader';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { SETTINGS_PATH } from '../shell/settings/settings';
import { installFakeHome, type FakeHome } from '../shell/testing/fakeHome';
import { FirmwareLoaderPage } from './FirmwareLoaderPage';

let shell: FakeShell;
let home: FakeHome;

beforeAll(inEnglish);
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  shell = installFakeShell();
  home = installFakeHome(shell);
  serveImage(shell, { without: ['sunxi_mbr.fex'] });
  shell.on('plugin:dialog|open', IMAGE_PATH).on('plugin:dialog|message', null);
});
afterEach(() => {
  cleanup();
  shell.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
const $$ = (selector: string) => [...document.querySelectorAll(selector)] as HTMLElement[];

async function until(condition: () => boolean) {
  for (let i = 0; i < 400 && !condition(); i++) await act(() => vi.advanceTimersByTimeAsync(50));
  expect(condition()).toBe(true);
}

async function openImage() {
  render(<FirmwareLoaderPage />);
  await act(async () => void fireEvent.click($('.open-button')));
  await until(() => !!$('.files-section'));
}

const partitionRow = (name: string) =>
  $$('.partitions-table tbody tr').find((row) => row.firstElementChild?.textContent === name)!;

describe('firmware loader', () => {
  it.each([
    ['env.img', 'env.fex'],
    ['boot.fex', 'boot.fex'],
    ['uboot.FEX', 'uboot.FEX'],
    ['vmlinux', 'vmlinux.fex'],
    ['a.b.c', 'a.b.fex'],
  ])('proposes %s as %s', (name, proposed) => expect(toFexFileName(name)).toBe(proposed));

  it('writes the flags of a partition in fixed order', () => {
    const entry = { name: 'p', size: 1, downloadfile: '', user_type: 0, keydata: true, encrypt: false, verify: false, ro: true };
    expect(partitionFlags(entry)).toBe('KR');
    expect(partitionFlags({ ...entry, keydata: false, ro: false })).toBe('-');
  });

  it('shows the panels of what the image holds and hides the one it lacks', async () => {
    await openImage();
    expect($('.file-path').textContent).toBe(`File Path: ${IMAGE_PATH}`);
    expect($('.boot0-info')).not.toBeNull();
    expect($('.uboot-info')).not.toBeNull();
    expect($('.mbr-info')).toBeNull();
    expect($$('.partitions-table tbody tr')).toHaveLength(6);
    const privateRow = partitionRow('private');
    expect(privateRow.querySelector('.extract-button')).toBeNull();
    expect(privateRow.children[3].textContent).toBe('-');
    expect($$('.files-table tbody tr').length).toBeGreaterThan(10);
  });

  it('extracts an item through the native copy and reports each way it can fail', async () => {
    shell.on('plugin:dialog|save', '/out/env.fex');
    let answer: () => unknown = () => ({ success: true, message: 'ok', bytes_written: 100 });
    shell.on('extract_file_chunked', () => answer());
    await openImage();
    const extractEnv = () => act(async () => void fireEvent.click(partitionRow('env').querySelector('.extract-button')!));

    await extractEnv();
    const [call] = shell.callsTo('extract_file_chunked');
    expect(call).toMatchObject({ sourcePath: IMAGE_PATH, destPath: '/out/env.fex', length: 100 });
    expect(shell.callsTo('plugin:dialog|save')[0].options).toMatchObject({ defaultPath: 'env.fex' });
    expect(shell.callsTo('plugin:dialog|message')).toHaveLength(1);
    expect($('.error-message')).toBeNull();

    answer = () => {
      throw 'Failed to create destination file: Permission denied (os error 13)';
    };
    await extractEnv();
    expect($('.error-message').textContent).toBe(
      'Failed to save file: Failed to create destination file: Permission denied (os error 13)',
    );
    expect($('.boot0-info')).not.toBeNull();

    answer = () => ({ success: false, message: 'short copy' });
    await extractEnv();
    expect($('.error-message').textContent).toBe('short copy');
  });

  it('names a partition whose download file the image lacks', async () => {
    serveImage(shell, { without: ['env.fex'] });
    await openImage();
    await act(async () => void fireEvent.click(partitionRow('env').querySelector('.extract-button')!));
    expect($('.error-message').textContent).toBe('Failed to extract partition env data');
    expect(shell.callsTo('plugin:dialog|save')).toHaveLength(0);
  });

  it('shows a refused image on the error line and clears it at the next open', async () => {
    shell.on('plugin:dialog|open', '/missing.img');
    render(<FirmwareLoaderPage />);
    await act(async () => void fireEvent.click($('.open-button')));
    await until(() => !!$('.error-message'));
    expect($('.error-message').textContent).toMatch(/^Failed to load/);
    expect($('.image-info')).toBeNull();

    shell.on('plugin:dialog|open', IMAGE_PATH);
    await act(async () => void fireEvent.click($('.open-button')));
    await until(() => !!$('.files-section'));
    expect($('.error-message')).toBeNull();
  });

  it('forgets a remembered image that no longer exists', async () => {
    shell.uninstall();
    shell = installFakeShell();
    home = installFakeHome(shell, { [SETTINGS_PATH]: JSON.stringify({ rememberLastImage: true, lastImagePath: '/gone.img' }) });
    render(<FirmwareLoaderPage />);
    await until(() => JSON.parse(home.files.get(SETTINGS_PATH)!).lastImagePath === null);
    expect($('.file-path')).toBeNull();
  });
});
