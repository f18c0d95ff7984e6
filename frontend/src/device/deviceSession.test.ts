import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { EfexError, fromRejection, isEfexError } from './efexError';
import { DeviceSession, scannedAdbDevice, scannedEfexDevice } from './deviceSession';

let shell: FakeShell;
afterEach(() => shell?.uninstall());

const NOT_FOUND = { code: -11, name: 'UsbDeviceNotFound', message: 'Device not found' };

describe('EfexError', () => {
  it.each([
    [EfexError.fromCode(-1, 'm'), 'EfexError[InvalidParam]', 'm'],
    [EfexError.fromCode(-7), 'EfexError[Unknown]', 'Unknown error code: -7'],
    [EfexError.fromCode(0), 'EfexError[Unknown]', 'Unknown error code: 0'],
    [EfexError.fromCode(-102), 'EfexError[DeviceNotOpen]', 'Device not opened'],
  ])('fromCode gives %s', (error, name, message) => {
    expect([error.name, error.message]).toEqual([name, message]);
  });

  it('keeps the native record, tells time-outs apart and has a text and a JSON form', () => {
    const timeout = fromRejection({ code: -110, name: 'Timeout', message: 'Get device mode timeout' });
    expect(isEfexError(timeout) && timeout.isTimeout()).toBe(true);
    expect(EfexError.fromCode(-14).isTimeout()).toBe(true);
    expect(EfexError.fromCode(-13).isUsbError()).toBe(true);
    expect(EfexError.fromCode(-15).isUsbError()).toBe(false);
    expect(String(fromRejection(NOT_FOUND))).toBe('EfexError[UsbDeviceNotFound] (-11): Device not found');
    expect(JSON.parse(JSON.stringify(timeout))).toEqual({ code: -110, name: 'Timeout', message: 'Get device mode timeout' });
  });

  // Both ends of every range and the codes just outside them.
  it.each([
    ['isUsbError', -10, -14],
    ['isProtocolError', -20, -22],
    ['isFlashError', -40, -42],
    ['isFileError', -60, -63],
  ] as const)('%s holds from %i down to %i', (predicate, first, last) => {
    const holds = (code: number) => EfexError.fromCode(code)[predicate]();
    expect([first + 1, first, last, last - 1].map(holds)).toEqual([false, true, true, false]);
  });

  it('turns a plain-text rejection of the bridge into an error with that text', async () => {
    shell = installFakeShell();
    const error = await DeviceSession.payloadsInit('arm32').catch((e: unknown) => e);
    expect(isEfexError(error)).toBe(false);
    expect((error as Error).message).toBe('Command efex_payloads_init not found');
    expect(String(error)).not.toContain('undefined');
  });
});

describe('DeviceSession', () => {
  it('rejects a scan without boards with the native error', async () => {
    shell = installFakeShell().on('efex_scan_devices', () => {
      throw NOT_FOUND;
    });
    await expect(DeviceSession.scanDevices()).rejects.toMatchObject({
      name: 'EfexError[UsbDeviceNotFound]',
      code: -11,
      message: 'Device not found',
    });
  });

  it('opens, reads the mode and closes; a failed open leaves it closed', async () => {
    let mode: unknown = 'fel';
    shell = installFakeShell()
      .on('efex_open_device', 7)
      .on('efex_get_device_mode', () => mode)
      .on('efex_get_device_mode_str', 'DEVICE_MODE_FEL')
      .on('efex_close_device', null);
    const session = new DeviceSession();
    await session.close();
    expect(shell.commands()).toEqual([]);

    await session.open();
    expect([session.handle, session.mode, session.modeStr, session.isOpened]).toEqual([7, 'fel', 'DEVICE_MODE_FEL', true]);
    await expect(session.open()).rejects.toThrow('Device already opened');
    await session.close();
    expect(shell.callsTo('efex_close_device')).toEqual([{ handle: 7 }]);
    expect([session.handle, session.mode, session.modeStr]).toEqual([null, 'unknown', '']);

    mode = undefined;
    shell.on('efex_get_device_mode', () => {
      throw { code: -110, name: 'Timeout', message: 'Get device mode timeout' };
    });
    await expect(session.open()).rejects.toMatchObject({ name: 'EfexError[Timeout]', message: 'Get device mode timeout' });
    expect(session.handle).toBeNull();
    expect(() => session.fel).toThrow('Device not opened');
  });

  it('is closed even when the close is rejected', async () => {
    shell = installFakeShell()
      .on('efex_open_device', 1)
      .on('efex_get_device_mode', 'srv')
      .on('efex_get_device_mode_str', 'DEVICE_MODE_SRV')
      .on('efex_close_device', () => {
        throw NOT_FOUND;
      });
    const session = new DeviceSession();
    await session.open();
    await expect(session.close()).rejects.toBeInstanceOf(EfexError);
    expect(session.isOpened).toBe(false);
  });

  it('sends each operation with its exact argument keys and converts the answers', async () => {
    shell = installFakeShell()
      .on('efex_open_device', 0)
      .on('efex_get_device_mode', 'srv')
      .on('efex_get_device_mode_str', 'DEVICE_MODE_SRV')
      .on('efex_fel_read', ({ len }) => Array.from({ length: Number(len) }, (_, i) => i))
      .on('efex_fes_up', [9, 8, 7]);
    for (const cmd of ['efex_fel_write', 'efex_fes_down', 'efex_fes_tool_mode', 'efex_fes_verify_value', 'efex_set_fes_timeout']) {
      shell.on(cmd, null);
    }
    const session = new DeviceSession();
    await session.open();
    const read = await session.fel.read(0x20000, 16);
    expect(read).toEqual(Uint8Array.from({ length: 16 }, (_, i) => i));
    await session.fel.write(0x28000, Uint8Array.of(1, 255));
    await session.fes.down(Uint8Array.of(5), 0, 'ext4_ubifs');
    await session.fes.toolMode('normal', 'poweroff');
    await session.fes.verifyValue(0, 2n ** 60n + 1n);
    await session.fes.setTimeout(60);
    const buffer = new Uint8Array(3);
    await session.fes.up(buffer, 0, 'mbr');

    expect(shell.calls.slice(4).map((c) => [c.cmd, c.args])).toEqual([
      ['efex_fel_write', { addr: 0x28000, data: [1, 255] }],
      ['efex_fes_down', { buf: [5], addr: 0, dataType: 32752 }],
      ['efex_fes_tool_mode', { toolMode: 1, nextMode: 3 }],
      ['efex_fes_verify_value', { addr: 0, size: 2 ** 60 }],
      ['efex_set_fes_timeout', { timeoutSecs: 60 }],
      ['efex_fes_up', { len: 3, addr: 0, dataType: 0x7f01 }],
    ]);
    expect(buffer).toEqual(Uint8Array.of(9, 8, 7));
  });
});

describe('scanned devices', () => {
  it.each([
    ['efex-161000-1-4', 'FES Devices', 0x161000],
    ['efex-1651-1-4', 'FEL Device (0x00001651)', 0x1651],
  ])('lists %s as %s', (id, name, chip) => {
    const device = scannedEfexDevice({ chip_version: chip, mode: 'fel', mode_str: 'DEVICE_MODE_FEL', bus: 1, port: 4 });
    expect(device).toMatchObject({ id, name, mode: 'fel', modeStr: 'DEVICE_MODE_FEL', bus: 1, port: 4 });
  });

  it('names an ADB device by model, product, then serial', () => {
    expect(scannedAdbDevice({ serial: 'S', model: null, product: null })).toEqual({
      id: 'adb-S', name: 'S', mode: 'adb', modeStr: 'ADB', serial: 'S',
    });
    expect(scannedAdbDevice({ serial: 'S', model: null, product: 'p' }).name).toBe('p');
  });
});
