import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { UBOOT_WORK_MODE_OFFSET } from '../formats';
import { installFakeDevice, type DeviceScript, type FakeDevice } from '../device/testing/fakeDevice';
import { FlashManager } from './flashManager';
import { IMAGE_PATH, UBOOT_RUN_ADDR, serveImage, ubootProgram, type ImageOptions } from './testing/flashImage';
import { ADB_BOARD, FEL_BOARD, SRV_BOARD, finish, flashOptions, observe, inEnglish } from './testing/run';
import type { FlashMode } from './types';
import type { ScannedDevice } from '../device/deviceSession';

let device: FakeDevice;
let manager: FlashManager;

beforeAll(inEnglish);
beforeEach(() => {
  vi.useFakeTimers();
  manager = new FlashManager();
});
afterEach(() => {
  vi.useRealTimers();
  device?.uninstall();
});

const options = flashOptions;

function setUp(script: DeviceScript = {}, image: ImageOptions = {}): FakeDevice {
  device = installFakeDevice(script);
  serveImage(device.shell, image);
  return device;
}

const OPEN_AND_READ_MODE = [
  'efex_open_device',
  'efex_get_device_mode',
  'efex_get_device_mode_str',
  'efex_get_device_mode',
  'efex_get_device_mode_str',
];

const FEL_STAGE = [
  'efex_fel_write 0x7210 136B',
  'efex_set_fel_timeout 3',
  'efex_fel_write 0x2000 200B',
  'efex_fel_exec 0x2000',
  'efex_set_fel_timeout 1',
  'efex_set_fel_timeout 60',
  'efex_fel_read 0x7210 136B',
  'efex_set_fel_timeout 1',
  'efex_set_fel_timeout 10',
  'efex_fel_write 0x4a000000 2048B',
  'efex_fel_write 0x4a200000 100B',
  'efex_fel_write 0x4a300000 64B',
  'efex_fel_write 0x4a380000 32B',
  'efex_fel_exec 0x4a000000',
  'efex_set_fel_timeout 1',
  'efex_close_device',
];

/** A reconnection try that finds no board: the session opens, its mode read fails. */
const FAILED_TRY = ['efex_open_device', 'efex_get_device_mode'];

const ALL_DATA_PARTITIONS = ['boot-resource', 'env', 'boot', 'rootfs'];

/** The FES stage of a normal run writing these partitions (rootfs brings the UBIFS notice). */
function fesStage(mode: FlashMode, partitions = ALL_DATA_PARTITIONS): string[] {
  const head = [
    'efex_fes_query_secure',
    'efex_fes_down erase 16B',
    'efex_fes_verify_status erase',
    'efex_fes_query_storage',
    'efex_fes_probe_flash_size',
    ...(partitions.includes('rootfs') ? ['efex_fes_down ext4_ubifs 4096B'] : []),
    'efex_set_fes_timeout 60',
    'efex_fes_down mbr 16384B',
    'efex_fes_verify_status mbr',
    'efex_set_fes_timeout 1',
  ];
  if (mode === 'erase_only') return [...head, 'efex_fes_tool_mode 1 2'];
  return [
    ...head,
    ...partitions.map((name) => `download_partition ${name}`),
    'efex_fes_query_storage',
    'efex_fes_query_secure',
    'efex_set_fes_timeout 60',
    'efex_fes_down boot1 2048B',
    'efex_set_fes_timeout 1',
    'efex_fes_verify_status boot1',
    'efex_fes_query_secure',
    'efex_fes_query_storage',
    'efex_set_fes_timeout 60',
    'efex_fes_down boot0 96B',
    'efex_set_fes_timeout 1',
    'efex_fes_verify_status boot0',
    'efex_fes_tool_mode 1 2',
  ];
}

const eraseFlagSent = (d: FakeDevice): number[] =>
  d.shell.callsTo('efex_fes_down').find((a) => a.dataType === 0x7f04)!.buf as number[];

describe('a whole run', () => {
  it('takes a FEL board through DRAM, U-Boot and re-enumeration into a flashed board', async () => {
    const d = setUp({ reconnectAfter: 2 });
    const seen = observe(manager);
    await finish(manager.start(FEL_BOARD, IMAGE_PATH, options()));

    expect(d.trace()).toEqual([
      'efex_select_device 1 4',
      ...OPEN_AND_READ_MODE,
      ...FEL_STAGE,
      ...FAILED_TRY,
      ...FAILED_TRY,
      ...OPEN_AND_READ_MODE,
      ...fesStage('bootloader'),
      'efex_close_device',
    ]);
    expect(seen.completes).toEqual([true]);
    expect(manager.getIsFlashing()).toBe(false);

    // U-Boot goes to the board with the work mode of the flashing service and nothing else changed.
    const sent = d.felWrites.get(UBOOT_RUN_ADDR)!;
    const patched = ubootProgram(2048);
    patched.set([0x10, 0, 0, 0], UBOOT_WORK_MODE_OFFSET);
    expect(sent).toEqual(patched);
    expect(seen.lines()).toContain('info: Device not switched to FES mode yet (2/25), waiting 1 second before retry...');
    expect(seen.lines().at(-1)).toBe('success: Flash complete');
  });

  it('takes an ADB board into FEL mode first, without selecting a USB device', async () => {
    const d = setUp({ mode: 'absent', reconnectAfter: 1 });
    const seen = observe(manager);
    await finish(manager.start(ADB_BOARD, IMAGE_PATH, options()));
    expect(d.trace()).toEqual([
      'adb_shell_command reboot efex',
      ...FAILED_TRY,
      ...OPEN_AND_READ_MODE,
      ...FEL_STAGE,
      ...FAILED_TRY,
      ...OPEN_AND_READ_MODE,
      ...fesStage('bootloader'),
      'efex_close_device',
    ]);
    expect(d.shell.callsTo('adb_shell_command')).toEqual([{ serial: 'X1', command: 'reboot efex' }]);
    expect(seen.lines()).toContain('info: Reboot efex command sent: ');
    expect(seen.completes).toEqual([true]);
  });

  const MODES = [
    ['bootloader', 1, ALL_DATA_PARTITIONS, []],
    ['partition', 1, ['boot'], ['boot-resource', 'env', 'rootfs', 'private', 'UDISK']],
    ['keep_data', 2, ALL_DATA_PARTITIONS, ['private', 'UDISK']],
    ['partition_erase', 0x11, ALL_DATA_PARTITIONS, []],
    ['full_erase', 0x12, ALL_DATA_PARTITIONS, []],
    ['erase_only', 0x12, ALL_DATA_PARTITIONS, []],
  ] as Array<[FlashMode, number, string[], string[]]>;
  const BOARDS: Array<[string, ScannedDevice, DeviceScript, string[]]> = [
    ['FEL', FEL_BOARD, {}, ['efex_select_device 1 4', ...OPEN_AND_READ_MODE, ...FEL_STAGE, ...OPEN_AND_READ_MODE]],
    ['srv', SRV_BOARD, { mode: 'srv' }, ['efex_select_device 1 4', ...OPEN_AND_READ_MODE]],
    ['ADB', ADB_BOARD, { mode: 'absent' }, ['adb_shell_command reboot efex', ...OPEN_AND_READ_MODE, ...FEL_STAGE, ...OPEN_AND_READ_MODE]],
  ];

  it.each(BOARDS.flatMap(([board, ...rest]) => MODES.map((m) => [board, ...m, ...rest] as const)))(
    'from a %s board, mode %s sends erase flag %i and writes the partitions it plans',
    async (_board, mode, flag, written, skipped, target, script, start) => {
      const d = setUp(script);
      const seen = observe(manager);
      const run = options(mode, mode === 'partition' ? { partitions: ['boot'] } : {});
      await finish(manager.start(target, IMAGE_PATH, run));

      expect(d.trace()).toEqual([...start, ...fesStage(mode, written), 'efex_close_device']);
      expect(eraseFlagSent(d)).toEqual([flag, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
      const skipLines = seen.lines().filter((l) => l.includes('Skipping'));
      expect(skipLines).toEqual(
        skipped.map((name) =>
          mode === 'keep_data'
            ? `info: Skipping user data partition: ${name}`
            : `info: Skipping partition (not in selection list): ${name}`,
        ),
      );
      expect(seen.completes).toEqual([true]);
    },
  );

  it('sends partitions with exact sector numbers, offsets and the verify request', async () => {
    const d = setUp({ mode: 'srv' });
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, options('bootloader', { verifyDownload: false })));
    const [first] = d.shell.callsTo('download_partition');
    expect(first.firmwarePath).toBe(IMAGE_PATH);
    expect(first.partitionInfo).toMatchObject({
      partition: { name: 'boot-resource', classname: 'DISK', address: 0x8000, length: 0x8000, readonly: false },
      data_length: 100,
      need_verify: false,
    });
    expect(first.partitionInfo).not.toHaveProperty('external_file_path');
  });
});

describe('progress figures', () => {
  const figures = (seen: ReturnType<typeof observe>) => seen.progress.map((p) => `${p.stage} ${p.percent}`);

  it('restart with each stage list and reach 100 at the end', async () => {
    setUp({});
    const seen = observe(manager);
    await finish(manager.start(FEL_BOARD, IMAGE_PATH, options()));
    const all = figures(seen);
    expect(all.slice(0, 8)).toEqual([
      'Loading Image 0',
      'Parsing image file... 1.67',
      'Loading Image 3.33',
      'Opening Device 3.33',
      'Opening device... 4.44',
      'Opening Device 5.56',
      'Preparing FES 5.56',
      'Preparing FES 0',
    ]);
    expect(all).toContain('Preparing Flash 100');
    const fesStart = all.indexOf('Querying Boot Mode 0');
    expect(all[fesStart - 1]).toBe('Preparing Flash 96.67');
    for (const edge of ['Sending Erase Flag 5', 'Flashing MBR 12', 'Flashing Partitions 92', 'Downloading Boot 97', 'Setting Device Mode 99', 'Complete 100']) {
      expect(all.slice(fesStart)).toContain(edge);
    }
    expect(seen.progress.at(-1)).toMatchObject({
      percent: 100,
      completedPartitions: ALL_DATA_PARTITIONS,
      currentPartition: 'rootfs',
    });
  });

  it('jump from the partition table to the next mode in mode erase_only, and through fes_flash from srv', async () => {
    setUp({ mode: 'srv' });
    const seen = observe(manager);
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, options('erase_only')));
    const all = figures(seen);
    expect(all[6]).toBe('Flashing 55.56');
    expect(all[all.indexOf('Flashing MBR 12') + 1]).toBe('Setting Device Mode 97');
  });

  it('weight the partitions stage by size as the downloads report', async () => {
    // Payload sizes 100, 100, 300, 300 of 800: halfway through "boot" is (200 + 150) / 800.
    setUp({ mode: 'srv', downloadSteps: [0.5, 1] });
    const seen = observe(manager);
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, options()));
    const boot = seen.progress.find((p) => p.currentPartition === 'boot')!;
    expect(boot).toMatchObject({ percent: 12 + 0.8 * 43, partitionPercent: 50, completedPartitions: ['boot-resource', 'env'] });
  });
});

describe('failures', () => {
  it('rejects a second run while one is in progress and lets the first go on', async () => {
    setUp({ mode: 'srv' });
    const seen = observe(manager);
    const first = manager.start(SRV_BOARD, IMAGE_PATH, options());
    await expect(manager.start(SRV_BOARD, IMAGE_PATH, options())).rejects.toThrow('A flash task is already in progress');
    await finish(first);
    expect(seen.completes).toEqual([true]);
  });

  it.each([
    ['update_cool', { mode: 'update_cool' }, {}, 'Flash failed: Unsupported device mode: DEVICE_MODE_UPDATE_COOL', null],
    ['no FES program', {}, { without: ['fes1.fex'] }, 'Flash failed: FES program not found in image', null],
    ['an encrypted image', {}, { encrypted: true }, 'Flash failed: This image is encrypted, encrypted images are not supported', null],
    ['no board', { mode: 'absent' }, {}, 'Flash failed: Device not found', 'Device Not Found'],
    ['a board stuck in FEL', { modeAfterUboot: 'fel' }, {}, 'Flash failed: Device reconnection failed, unable to switch to FES mode', 'Device reconnection failed, unable to switch to FES mode'],
    ['a partition that fails', { mode: 'srv', downloadAnswer: (n: string) => ({ success: n !== 'env' }) }, {}, 'Flash failed: Partition flash failed', null],
    ['a partition rejected', { mode: 'srv', downloadAnswer: () => ({ reject: { code: -1, name: 'FileOpen', message: 'Failed to open firmware file: gone' } }) }, {}, 'Flash failed: Failed to open firmware file: gone', null],
    ['a timed-out FES command', { mode: 'srv', fault: (cmd: string) => { if (cmd === 'efex_fes_probe_flash_size') throw { code: -110, name: 'Timeout', message: 'Probe flash size timeout' }; } }, {}, 'Flash failed: Probe flash size timeout', 'Operation Timeout'],
  ] as Array<[string, DeviceScript, ImageOptions & { encrypted?: boolean }, string, string | null]>)(
    'with %s: one failure line, the popup it calls for, one completion, clean-up',
    async (_name, script, image, line, popupTitle) => {
      const d = setUp(script, image);
      if (image.encrypted) serveEncrypted(d);
      const seen = observe(manager);
      const flashingAtCompletion: boolean[] = [];
      manager.onComplete(() => flashingAtCompletion.push(manager.getIsFlashing()));
      const result = finish(manager.start(FEL_BOARD, IMAGE_PATH, options()));
      await expect(result).rejects.toThrow(line.replace('Flash failed: ', ''));
      expect(seen.lines().filter((l) => l.startsWith('error: Flash failed'))).toEqual([`error: ${line}`]);
      expect(seen.popups.map((p) => p.title)).toEqual(popupTitle ? [popupTitle] : []);
      expect(seen.completes).toEqual([false]);
      expect(flashingAtCompletion).toEqual([false]);
    },
  );

  it('keeps going when the board will not take its next mode', async () => {
    setUp({ mode: 'srv', toolModeRejects: true });
    const seen = observe(manager);
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, options()));
    expect(seen.lines()).toContain('warn: Failed to set device mode: USB transfer failed');
    expect(seen.completes).toEqual([true]);
  });
});

function serveEncrypted(d: FakeDevice): void {
  const bytes = new Uint8Array(4096).fill(0x5a);
  d.shell.on('plugin:fs|fstat', () => ({ isFile: true, isDirectory: false, isSymlink: false, size: bytes.length, mtime: null, readonly: false }));
  d.shell.on('plugin:fs|read', ({ len }) => bytes.slice(0, Number(len)));
}

describe('cancellation', () => {
  // Cancel as the n-th device command goes out, for every n of a whole FEL run.
  it('ends in "Flash cancelled" with one completion wherever it is asked for', async () => {
    setUp({});
    await finish(manager.start(FEL_BOARD, IMAGE_PATH, options()));
    const length = device.trace().length;
    device.uninstall();

    for (let n = 0; n < length - 1; n++) {
      manager = new FlashManager();
      let sent = 0;
      setUp({ fault: () => (sent++ === n ? manager.cancel() : undefined) });
      const seen = observe(manager);
      await finish(manager.start(FEL_BOARD, IMAGE_PATH, options()));
      const lines = seen.lines();
      expect(lines.slice(-1), `cancel at command ${n}`).toEqual(['warn: Flash cancelled']);
      expect(lines).toContain('warn: Cancelling flash...');
      expect(seen.completes).toEqual([false]);
      expect(manager.isCancelled()).toBe(false);
      device.uninstall();
    }
  });

  it('lets the running partition downloads finish and stops before the boot files', async () => {
    setUp({ mode: 'srv', downloadAnswer: (name) => (name === 'env' && manager.cancel(), { success: true }) });
    const seen = observe(manager);
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, options()));
    expect(device.trace().filter((l) => l.startsWith('download'))).toHaveLength(4);
    expect(device.trace()).not.toContain('efex_fes_down boot1 2048B');
    expect(seen.lines().at(-1)).toBe('warn: Flash cancelled');
  });

  it('takes effect at the first reconnection try when asked during the first wait', async () => {
    setUp({ mode: 'absent' });
    const seen = observe(manager);
    const run = manager.start(ADB_BOARD, IMAGE_PATH, options());
    await vi.advanceTimersByTimeAsync(500);
    manager.cancel();
    await finish(run);
    expect(device.trace()).toEqual(['adb_shell_command reboot efex']);
    expect(seen.completes).toEqual([false]);
  });

  it('does nothing between runs', async () => {
    setUp({ mode: 'srv' });
    const seen = observe(manager);
    manager.cancel();
    expect(seen.logs).toEqual([]);
    await finish(manager.start(SRV_BOARD, IMAGE_PATH, options()));
    expect(seen.completes).toEqual([true]);
  });
});

describe('device scan', () => {
  it('lists FEL and FES boards without asking the ADB server', async () => {
    setUp({ chipVersion: 0x161000 });
    const seen = observe(manager);
    const devices = await finish(manager.scan());
    expect(devices.map((d) => [d.id, d.name])).toEqual([['efex-161000-1-4', 'FES Devices']]);
    expect(device.shell.commands()).toEqual(['efex_scan_devices']);
    expect(seen.lines()).toEqual(['info: Scanning devices...', 'success: 1 device found']);
  });

  it('falls back to the ADB list and gives up on a silent server after 1,000 ms', async () => {
    setUp({ mode: 'absent' });
    device.shell.on('adb_list_devices', () => new Promise(() => {}));
    const seen = observe(manager);
    expect(await finish(manager.scan())).toEqual([]);
    expect(seen.lines()).toEqual([
      'info: Scanning devices...',
      'warn: Failed to scan EFEX devices: EfexError[UsbDeviceNotFound] (-11): Device not found',
      'warn: Failed to scan ADB devices: ADB scan timeout after 1000ms',
      'warn: No flashable devices found',
    ]);
  });

  it('lists ADB devices when no board answers over USB', async () => {
    setUp({ mode: 'absent', adbDevices: [{ serial: 'X1', state: 'device' }] });
    expect(await finish(manager.scan())).toEqual([ADB_BOARD]);
  });
});
