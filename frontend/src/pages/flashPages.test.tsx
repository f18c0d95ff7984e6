import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { hotplugWatcher } from '../device/hotplug';
import { installFakeDevice, type FakeDevice } from '../device/testing/fakeDevice';
import { IMAGE_PATH, serveImage } from '../flash/testing/flashImage';
import { inEnglish } from '../flash/testing/run';
import { MbrBuilder } from '../formats';
import { installFakeHome } from '../shell/testing/fakeHome';
import { FirmwareFlashPage } from './FirmwareFlashPage';
import { FirmwareRawFlashPage } from './FirmwareRawFlashPage';
import { FirmwareSectorFlashPage } from './FirmwareSectorFlashPage';

let device: FakeDevice;

beforeAll(inEnglish);
beforeEach(() => {
  vi.useFakeTimers();
  device = installFakeDevice({ mode: 'srv' });
  installFakeHome(device.shell);
  serveImage(device.shell);
  device.shell.on('hotplug_start', null).on('plugin:dialog|open', IMAGE_PATH);
});
afterEach(() => {
  cleanup();
  hotplugWatcher.stop();
  device.uninstall();
  vi.useRealTimers();
});

const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
const $$ = (selector: string) => [...document.querySelectorAll(selector)] as HTMLElement[];
const texts = (selector: string) => $$(selector).map((e) => e.textContent);

/** Advances fake time until the condition holds; the pages wait only on timers and the fake shell. */
async function until(condition: () => boolean) {
  for (let i = 0; i < 400 && !condition(); i++) await act(() => vi.advanceTimersByTimeAsync(50));
  expect(condition()).toBe(true);
}

const click = (selector: string) => act(async () => void fireEvent.click($(selector)));

describe('image-flash page', () => {
  // The label's value cell, the way the user reads the information card.
  const infoValue = (label: string) => $$('.fd-info-label').find((e) => e.textContent === label)?.nextElementSibling?.textContent;

  it('loads an image, selects the single board and flashes it to the end', async () => {
    // The placeholder record of an image that is not secure: the card reads "NO" from it.
    serveImage(device.shell, { extra: [{ filename: 'toc1.fex', maintype: '12345678', subtype: 'TOC1_00000000000', data: new Uint8Array(8) }] });
    render(<FirmwareFlashPage />);
    expect($('.fd-button-success').hasAttribute('disabled')).toBe(true);
    await click('.fd-button-primary');
    await until(() => $$('.fd-partition-item').length > 0);
    expect($('.fd-firmware-filename').textContent).toBe('board.img');
    expect(texts('.fd-partition-name')).toEqual(['boot-resource', 'env', 'boot', 'rootfs']);
    expect(infoValue('Secure Firmware:')).toBe('NO');

    await click('.fd-button-secondary');
    await until(() => !!$('.fd-device-item.selected'));
    expect($('.fd-device-status').className).toContain('status-ready');

    const pause = vi.spyOn(hotplugWatcher, 'pause');
    await click('.fd-button-success');
    await until(() => $('.fd-progress-percent').textContent === '100.0%');
    expect(pause).toHaveBeenCalled();
    expect($('.fd-button-success').hasAttribute('disabled')).toBe(false);
    expect(texts('.fd-partition-size-completed').length).toBeGreaterThan(0);
    expect(texts('.log-entry.log-success .log-message')).toContain('Flash complete');
    // The page's reader let go of the file when the run started; the card still shows the image.
    expect(infoValue('Secure Firmware:')).toBe('NO');
    expect(device.trace()).toContain('efex_fes_tool_mode 1 2');
    expect(hotplugWatcher.isPaused()).toBe(false);
  });

  it('hides the partition list in mode erase_only and keeps the selection for when it comes back', async () => {
    render(<FirmwareFlashPage />);
    await click('.fd-button-primary');
    await until(() => $$('.fd-partition-item').length > 0);
    const mode = $('.fd-mode-select');
    await act(async () => void fireEvent.change(mode, { target: { value: 'partition' } }));
    await act(async () => void fireEvent.click($$('.fd-partition-item')[2]));
    await act(async () => void fireEvent.change(mode, { target: { value: 'erase_only' } }));
    expect($('.fd-partition-list')).toBeNull();
    await act(async () => void fireEvent.change(mode, { target: { value: 'partition' } }));
    expect(texts('.fd-partition-selected .fd-partition-name')).toEqual(['boot']);
  });
});

describe('sector-flash page', () => {
  async function loadTable() {
    render(<FirmwareSectorFlashPage />);
    await click('.sf-btn-primary:not(.sf-refresh-btn)');
    await until(() => $$('.sf-partition-row').length > 0);
  }

  it('inserts a new partition in front of UDISK and flashes the edited table with the own file', async () => {
    device.shell.on('plugin:fs|stat', { isFile: true, isDirectory: false, isSymlink: false, size: 1_000_000, mtime: null, readonly: false });
    await loadTable();
    expect(texts('.sf-partition-name')).toEqual(['boot-resource', 'env', 'boot', 'rootfs', 'private', 'UDISK']);
    await act(async () => void fireEvent.change($('.sf-add-name'), { target: { value: 'extra' } }));
    device.shell.on('plugin:dialog|open', '/files/extra.img');
    await click('.sf-add-choose');
    await until(() => ($('.sf-add-length') as HTMLInputElement).value === '2048');
    await click('.sf-add-btn');
    expect(texts('.sf-partition-name')).toEqual(['boot-resource', 'env', 'boot', 'rootfs', 'private', 'extra', 'UDISK']);
    expect($('.sf-mbr-modified-badge')).not.toBeNull();
    expect(texts('.sf-custom-file')).toEqual(['/files/extra.img']);

    await click('.sf-refresh-btn');
    await until(() => !!$('.sf-device-item.selected'));
    await click('.sf-flash-btn');
    await until(() => $('.sf-flash-btn').textContent === 'Flash Firmware to Device');
    const sent = device.shell.callsTo('efex_fes_down').find((a) => a.dataType === 0x7f01) as { buf: number[] };
    const table = MbrBuilder.fromBuffer(Uint8Array.from(sent.buf.slice(0, 16384))).getMbrInfo();
    expect(table.partitions.map((p) => p.name)).toContain('extra');
    const files = device.shell.callsTo('download_partition_from_file') as Array<{ partitionInfo: { file_path: string } }>;
    expect(files.map((a) => a.partitionInfo.file_path)).toEqual(['/files/extra.img']);
  });

  it('saves an edited length rounded up to the alignment and logs a refused length', async () => {
    await loadTable();
    await click('.sf-partition-row:nth-child(2) .sf-edit-btn');
    await act(async () => void fireEvent.change($('.sf-edit-length'), { target: { value: '12abc' } }));
    await click('.sf-save-btn');
    expect($('.sf-row-editing')).not.toBeNull();
    expect(texts('.sf-log-entry.log-error .log-msg')).toEqual(['Invalid sector count: 12abc']);
    await act(async () => void fireEvent.change($('.sf-edit-length'), { target: { value: '129' } }));
    await click('.sf-save-btn');
    expect($$('.sf-partition-row')[1].querySelectorAll('.sf-mono')[1].textContent).toBe('256');
    expect(texts('.sf-log-entry .log-msg')).toContain('Partition env aligned: 129 -> 256 sectors');
  });
});

describe('raw-flash page', () => {
  it('shows the generic image table and takes a typed logic offset while no flash map gives one', async () => {
    device.shell
      .on('plugin:dialog|open', '/disk/disk.img')
      .on('plugin:fs|stat', { isFile: true, isDirectory: false, isSymlink: false, size: 4096, mtime: 0, readonly: false })
      .on('parse_gpt_from_file', { success: false, message: 'no', gpt_info: null })
      .on('parse_mbr_from_file', {
        success: true,
        message: '',
        mbr_info: { disk_signature: 0xab, partition_count: 1, sector_size: 512, total_size: 4096 },
        partitions: [{ index: 1, name: 'Partition 1', start_lba: 2048, end_lba: 4095, size: 1048576, partition_type: 0x83, partition_type_name: 'Linux', bootable: true }],
      });
    render(<FirmwareRawFlashPage />);
    await click('.gf-section:nth-child(3) .gf-btn-primary');
    await until(() => !!$('.gf-info-content'));
    expect($('.gf-image-type').textContent).toBe('MBR Image');
    expect(texts('.mbr-table td')).toEqual(['1', '2048', '1.00 MB', 'Linux', '✓']);
    const input = $('.gf-offset-input') as HTMLInputElement;
    await act(async () => void fireEvent.change(input, { target: { value: '2048k' } }));
    expect(input.value).toBe('2048');
    await act(async () => void fireEvent.change(input, { target: { value: 'x' } }));
    expect(input.value).toBe('2048');
    expect($('.gf-start-btn').hasAttribute('disabled')).toBe(true);
  });
});
