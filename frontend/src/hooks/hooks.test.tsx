import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { EfexError } from '../device/efexError';
import { hotplugWatcher } from '../device/hotplug';
import type { ScannedDevice } from '../device/deviceSession';
import { flashManager, type FlashMode, type LogEntry, type LogLevel } from '../flash';
import { FEL_BOARD, inEnglish } from '../flash/testing/run';
import type { ImageInfo } from '../formats';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { defaultSettings, SETTINGS_PATH, type AppSettings } from '../shell/settings/settings';
import { installFakeHome } from '../shell/testing/fakeHome';
import { appendLog } from './logLines';
import { useDeviceScanner } from './useDeviceScanner';
import { useFlashControl } from './useFlashControl';
import { useHotplugRescan } from './useHotplugRescan';
import { useImageLoader } from './useImageLoader';
import { useBootImageLoader, useRawFlashControl } from './useRawFlash';
import { useFirmwareLoader } from './useFirmwareLoader';
import { useMbrEditState } from './useSectorFlash';
import { useFelToolbox } from '../felToolbox/useFelToolbox';
import { ImagePacker, MbrBuilder } from '../formats';

let shell: FakeShell;
let lines: string[];
const addLog = (level: LogLevel, message: string) => lines.push(`${level}: ${message}`);

const efex = (mode: string, port: number) => ({ chip_version: 0x1890, mode, mode_str: `MODE_${mode}`, bus: 1, port });
const HOTPLUG = { vendor_id: 0x1f3a, product_id: 0xefe8 };

beforeAll(inEnglish);
beforeEach(() => {
  lines = [];
  shell = installFakeShell();
  shell.on('efex_select_device', null).on('efex_clear_selected_device', null).on('adb_list_devices', []);
});
afterEach(() => {
  // Unmounted, so that no hook of an earlier case still answers this case's events.
  cleanup();
  hotplugWatcher.stop();
  shell.uninstall();
  vi.useRealTimers();
});

describe('device scanner', () => {
  const scanner = () => {
    const showPopup = vi.fn();
    const hook = renderHook(() => useDeviceScanner({ addLog, showPopup }));
    const scan = (list: unknown[], isAuto = false, forcePopup = false) =>
      act(async () => {
        shell.on('efex_scan_devices', list);
        await hook.result.current.handleScanDevices(isAuto, forcePopup);
      });
    return { hook, scan, showPopup };
  };

  it('selects a single ready board, keeps a listed selection among several without selecting again, and clears it when gone', async () => {
    const { hook, scan } = scanner();
    await scan([efex('fel', 4)]);
    expect(hook.result.current.selectedDevice?.port).toBe(4);
    await scan([efex('fel', 4), efex('srv', 5)]);
    expect(hook.result.current.selectedDevice?.port).toBe(4);
    expect(shell.callsTo('efex_select_device')).toEqual([{ bus: 1, port: 4 }]);
    await scan([efex('fel', 6), efex('srv', 5)]);
    expect(hook.result.current.selectedDevice).toBeNull();
    expect(shell.commands()).toContain('efex_clear_selected_device');
  });

  it('lists a board that is not ready without touching the selection', async () => {
    const { hook, scan } = scanner();
    await scan([efex('fel', 4)]);
    await scan([efex('update_cool', 4)]);
    const { devices, selectedDevice, isDeviceReady, getDeviceStatusDisplay } = hook.result.current;
    expect([isDeviceReady(devices[0]), getDeviceStatusDisplay(devices[0])]).toEqual([false, 'MODE_update_cool']);
    expect(selectedDevice?.mode).toBe('fel');
  });

  it('selects an ADB device without a native call and refuses a board without bus and port', async () => {
    const { hook } = scanner();
    const adb: ScannedDevice = { id: 'adb-1', name: 'x', mode: 'adb', modeStr: 'ADB', serial: '1' };
    await act(() => hook.result.current.setSelectedDevice({ ...FEL_BOARD, bus: undefined }));
    expect(hook.result.current.selectedDevice).toBeNull();
    await act(() => hook.result.current.setSelectedDevice(adb));
    expect(hook.result.current.selectedDevice).toBe(adb);
    expect(shell.callsTo('efex_select_device')).toEqual([]);
  });

  it('logs a failed selection and keeps the old one', async () => {
    const { hook, scan } = scanner();
    await scan([efex('fel', 4)]);
    shell.on('efex_select_device', () => {
      throw { code: -12, name: 'UsbOpen', message: 'Failed to open device' };
    });
    await act(() => hook.result.current.setSelectedDevice({ ...FEL_BOARD, port: 9 }));
    expect(hook.result.current.selectedDevice?.port).toBe(4);
    expect(lines.at(-1)).toBe('error: Failed to select device: EfexError[UsbOpen]: Failed to open device');
  });

  it.each([
    [false, false, 1],
    [true, false, 0],
    [true, true, 1],
  ])('a failing scan empties the list; automatic %s / forced %s shows %i popups', async (isAuto, forcePopup, popups) => {
    const { hook, scan, showPopup } = scanner();
    await scan([efex('fel', 4)]);
    vi.spyOn(flashManager, 'scan').mockRejectedValue(new EfexError(-12, 'UsbOpen', 'Failed to open device'));
    await scan([], isAuto, forcePopup);
    expect([hook.result.current.devices, hook.result.current.selectedDevice]).toEqual([[], null]);
    expect(lines).toContain('error: Failed to scan devices: EfexError[UsbOpen]: Failed to open device');
    expect(showPopup).toHaveBeenCalledTimes(popups);
    expect(hook.result.current.scanning).toBe(false);
  });

  it('the raw-flash variant logs its own scan lines', async () => {
    const hook = renderHook(() => useDeviceScanner({ addLog, variant: 'raw' }));
    shell.on('efex_scan_devices', [efex('fel', 4), efex('fel', 5)]);
    await act(() => hook.result.current.handleScanDevices(false));
    expect(lines.filter((l) => !l.includes('flashManager'))).toEqual(['info: Scanning devices...', 'success: 2 devices found']);
  });
});

describe('device errors in their text form', () => {
  const OPEN_FAILED = { code: -12, name: 'UsbOpen', message: 'Failed to open device' };
  const TEXT = 'EfexError[UsbOpen] (-12): Failed to open device';
  const failing = () => EfexError.fromData(OPEN_FAILED);
  const refuse = () => {
    throw OPEN_FAILED;
  };

  // Each case makes its failure happen and answers the texts that name it.
  it.each<[string, () => Promise<string[]>, string[]]>([
    [
      'raw-flash scan',
      async () => {
        const hook = renderHook(() => useDeviceScanner({ addLog, variant: 'raw' }));
        vi.spyOn(flashManager, 'scan').mockRejectedValue(failing());
        await act(() => hook.result.current.handleScanDevices(false));
        return [lines.at(-1)!];
      },
      [`error: Failed to scan devices: ${TEXT}`],
    ],
    [
      'raw-flash selection',
      async () => {
        const hook = renderHook(() => useDeviceScanner({ addLog, variant: 'raw' }));
        shell.on('efex_select_device', refuse);
        await act(() => hook.result.current.setSelectedDevice(FEL_BOARD));
        return [lines.at(-1)!];
      },
      [`error: Failed to select device: ${TEXT}`],
    ],
    [
      'raw-flash run, line and popup',
      async () => {
        const popups: string[] = [];
        vi.spyOn(ImagePacker.prototype, 'getFileDataByMaintypeSubtype').mockRejectedValue(failing());
        const hook = renderHook(() =>
          useRawFlashControl({
            addLog,
            showPopup: (_, title, message) => popups.push(`${title}: ${message}`),
            selectedDevice: FEL_BOARD,
            bootImagePath: '/boot.img',
            bootReader: new ImagePacker(),
            genericImagePath: '/disk.img',
            genericSize: 1,
            logicOffset: 40960,
          }),
        );
        await act(() => hook.result.current.start());
        return [lines.at(-1)!, ...popups];
      },
      [`error: Flash failed: ${TEXT}`, `Flash Failed: ${TEXT}`],
    ],
    [
      'image-flash image load',
      async () => {
        vi.spyOn(ImagePacker.prototype, 'loadImageFromPath').mockRejectedValue(failing());
        const hook = renderHook(() => useImageLoader(addLog, null));
        await act(async () => void (await hook.result.current.handleOpenFile()));
        return [lines.at(-1)!];
      },
      [`error: Failed to load file: ${TEXT}`],
    ],
    [
      'raw-flash boot image load',
      async () => {
        vi.spyOn(ImagePacker.prototype, 'loadImageFromPath').mockRejectedValue(failing());
        const hook = renderHook(() => useBootImageLoader(addLog));
        await act(() => hook.result.current.load('/boot.img'));
        return [lines.at(-1)!];
      },
      [`error: Failed to load file: ${TEXT}`],
    ],
    [
      'firmware loader image load',
      async () => {
        installFakeHome(shell, { [SETTINGS_PATH]: '{}' });
        vi.spyOn(ImagePacker.prototype, 'loadImageFromPath').mockRejectedValue(failing());
        const hook = renderHook(() => useFirmwareLoader());
        await act(() => hook.result.current.handleOpenFile());
        return [hook.result.current.error!];
      },
      [`Failed to load file: ${TEXT}`],
    ],
    [
      'FEL toolbox selection of the only board',
      async () => {
        shell.on('efex_scan_devices', [efex('fel', 4)]).on('efex_select_device', refuse);
        const hook = renderHook(() => useFelToolbox());
        await act(() => hook.result.current.scan());
        return hook.result.current.log.filter((entry) => entry.level === 'WARN').map((entry) => entry.message);
      },
      [`Failed to select device: ${TEXT}`],
    ],
  ])('%s', async (_, happen, texts) => {
    shell.on('plugin:dialog|open', '/a.img');
    expect(await happen()).toEqual(texts);
  });
});

describe('hot-plug rescan', () => {
  const arrive = () => shell.emit('usb-hotplug', { event: 'arrived', ...HOTPLUG });
  const leave = () => shell.emit('usb-hotplug', { event: 'left', ...HOTPLUG });

  async function mount() {
    vi.useFakeTimers();
    shell.on('hotplug_start', null).on('efex_scan_devices', [efex('fel', 4)]);
    const events: string[] = [];
    renderHook(() => useHotplugRescan((event) => events.push(event.event)));
    await vi.advanceTimersByTimeAsync(0);
    return events;
  }

  it('confirms a burst of arrivals with one scan 800 ms after the last', async () => {
    const events = await mount();
    for (let i = 0; i < 3; i++) {
      arrive();
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(shell.callsTo('efex_scan_devices')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(500);
    expect([shell.callsTo('efex_scan_devices').length, events]).toEqual([1, ['arrived']]);
  });

  // A board plugged in again at once: its new address and its old one are reported in
  // either order, and the board still on the bus is confirmed.
  it.each([
    ['an arrival then a departure', [arrive, leave]],
    ['a departure then an arrival', [leave, arrive]],
  ])('confirms the board after %s', async (_, steps) => {
    const events = await mount();
    for (const step of steps) step();
    await vi.advanceTimersByTimeAsync(800);
    expect([shell.callsTo('efex_scan_devices').length, events]).toEqual([1, ['left', 'arrived']]);
  });

  it('drops an arrival that the scan does not confirm', async () => {
    const events = await mount();
    shell.on('efex_scan_devices', []);
    arrive();
    await vi.advanceTimersByTimeAsync(1000);
    expect(events).toEqual([]);
  });
});

describe('flash control', () => {
  const image = { header: {}, files: [], isEncrypted: false } as unknown as ImageInfo;

  function control(inputs: { device?: ScannedDevice | null; path?: string | null; info?: ImageInfo | null; settings?: AppSettings | null }) {
    const start = vi.spyOn(flashManager, 'start').mockResolvedValue();
    const releaseImage = vi.fn().mockResolvedValue(undefined);
    const hook = renderHook(() =>
      useFlashControl({
        addLog,
        selectedDevice: inputs.device === undefined ? FEL_BOARD : inputs.device,
        imagePath: inputs.path === undefined ? '/a.img' : inputs.path,
        imageInfo: inputs.info === undefined ? image : inputs.info,
        isDeviceReady: (d) => d?.mode === 'fel',
        settings: inputs.settings ?? null,
        showPopup: vi.fn(),
        releaseImage,
      }),
    );
    return { hook, start, releaseImage };
  }

  it.each([
    [{ device: null, path: null }, 'Please select a device first'],
    [{ path: null }, 'Please select a firmware file first'],
    [{ info: null }, 'Please select a firmware file first'],
    [{ device: { ...FEL_BOARD, mode: 'update_cool' } }, 'Device not ready'],
  ])('refuses to start %#', async (inputs, line) => {
    const { hook, start, releaseImage } = control(inputs);
    await act(() => hook.result.current.handleStartFlash());
    expect(lines).toEqual([`error: ${line}`]);
    expect(start).not.toHaveBeenCalled();
    expect(releaseImage).not.toHaveBeenCalled();
  });

  it.each<[FlashMode, string[] | undefined]>([
    ['partition', ['rootfs', 'boot']],
    ['keep_data', undefined],
  ])('in mode %s sends the partitions %j', async (mode, partitions) => {
    const { hook, start, releaseImage } = control({ settings: { ...defaultSettings(), defaultFlashMode: mode, postFlashAction: 'none' } });
    for (const name of ['env', 'rootfs', 'env', 'boot']) act(() => hook.result.current.handlePartitionToggle(name));
    await act(() => hook.result.current.handleStartFlash());
    expect(releaseImage).toHaveBeenCalled();
    expect(start).toHaveBeenCalledWith(FEL_BOARD, '/a.img', { mode, verifyDownload: true, postFlashAction: 'none', ...(partitions ? { partitions } : {}) });
    expect(lines.slice(0, 4)).toEqual(['info: Selected partition: env', 'info: Selected partition: rootfs', 'info: Deselected partition: env', 'info: Selected partition: boot']);
  });

  it('ends a run at its completion: success keeps the last progress at 100 per cent, failure clears it', async () => {
    const { hook } = control({});
    const progress = { percent: 62, stage: 'Writing', indeterminate: false, completedPartitions: ['boot'] };
    act(() => flashManager.emitProgress(progress));
    act(() => flashManager.emitComplete(true));
    expect(hook.result.current.progress).toEqual({ ...progress, percent: 100, stage: 'Flash complete' });
    act(() => flashManager.emitComplete(false));
    expect(hook.result.current.progress).toBeNull();
    expect(hotplugWatcher.isPaused()).toBe(false);
  });
});

describe('raw flash control', () => {
  const ready = { device: FEL_BOARD, boot: '/boot.img', generic: '/disk.img', size: 1 };
  it.each([
    [{ ...ready, device: null, boot: null }, 'Please select a device first'],
    [{ ...ready, boot: null, generic: null }, 'Please select a boot image'],
    [{ ...ready, generic: null }, 'Please select a generic image'],
    [{ ...ready, size: 0 }, 'Generic image not loaded'],
    [{ ...ready, device: { ...FEL_BOARD, mode: 'update_hot' } }, 'Device not ready'],
  ])('refuses to start %#', async (inputs, line) => {
    const hook = renderHook(() =>
      useRawFlashControl({
        addLog,
        showPopup: vi.fn(),
        selectedDevice: inputs.device,
        bootImagePath: inputs.boot,
        bootReader: new ImagePacker(),
        genericImagePath: inputs.generic,
        genericSize: inputs.size,
        logicOffset: 40960,
      }),
    );
    await act(() => hook.result.current.start());
    expect([lines, shell.commands(), hook.result.current.isFlashing]).toEqual([[`error: ${line}`], [], false]);
  });
});

describe('partition table edits', () => {
  it('logs the reason when the table refuses an edit, and a plain line when it answers false', () => {
    const builder = new MbrBuilder();
    builder.addPartition({ name: 'boot', classname: 'DISK', address: 32n, length: 2n ** 64n - 1n, user_type: 0, keydata: 0, readonly: false });
    builder.addPartition({ name: 'UDISK', classname: 'DISK', address: 0n, length: 0n, user_type: 0, keydata: 0, readonly: false });
    const hook = renderHook(() => useMbrEditState(builder, addLog));
    act(() => hook.result.current.move(1, 0));
    act(() => hook.result.current.remove(5));
    expect(lines).toEqual([
      'error: Failed to move partition: Partition "boot" at sector 32 with 18446744073709551615 sectors ends past the last sector (18446744073709551615)',
      'error: Failed to delete partition',
    ]);
    expect(hook.result.current.mbrModified).toBe(false);
  });
});

describe('image loader', () => {
  it('forgets a remembered image whose file is gone, without loading anything', async () => {
    const home = installFakeHome(shell, { [SETTINGS_PATH]: '{}' });
    const settings = { ...defaultSettings(), rememberLastImage: true, lastImagePath: '/gone.img' };
    const hook = renderHook(() => useImageLoader(addLog, settings));
    await waitFor(() => expect(JSON.parse(home.files.get(SETTINGS_PATH)!).lastImagePath).toBeNull());
    expect(hook.result.current.imagePath).toBeNull();
    expect(shell.commands()).not.toContain('plugin:fs|open');
  });
});

it('keeps the newest 500 log entries plus the new one', () => {
  let logs: LogEntry[] = Array.from({ length: 501 }, (_, i) => ({ timestamp: new Date(0), level: 'info', message: String(i) }));
  logs = appendLog(logs, { timestamp: new Date(0), level: 'info', message: 'new' });
  expect([logs.length, logs[0].message, logs.at(-1)?.message]).toEqual([501, '1', 'new']);
});
