import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { FEL_STAGES, ProgressManager, type FlashProgress } from '../flash/progress';
import { CancelledError, type FlashCallbacks } from '../flash/types';
import { finish, flashOptions, inEnglish } from '../flash/testing/run';
import { adbListDevices, adbShellCommand } from './adb';
import { adbHandler } from './adbToFel';
import { installFakeDevice, type DeviceScript, type FakeDevice } from './testing/fakeDevice';

let shell: FakeShell | FakeDevice;
beforeAll(inEnglish);
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  shell.uninstall();
});

describe('ADB client', () => {
  it('gives up listing after 1,000 ms and drops the late answer', async () => {
    shell = installFakeShell().on('adb_list_devices', () => new Promise((r) => setTimeout(() => r([]), 1500)));
    const listing = expect(adbListDevices()).rejects.toThrow('ADB scan timeout after 1000ms');
    await vi.advanceTimersByTimeAsync(2000);
    await listing;
  });

  it('sends a missing serial as null and passes the native text on unchanged', async () => {
    shell = installFakeShell().on('adb_shell_command', () => {
      throw 'No device available: no device connected';
    });
    await expect(adbShellCommand(null, 'ls')).rejects.toBe('No device available: no device connected');
    expect(shell.callsTo('adb_shell_command')).toEqual([{ serial: null, command: 'ls' }]);
  });
});

describe('ADB to FEL', () => {
  function run(script: DeviceScript, cancelled = () => false) {
    const device = installFakeDevice({ mode: 'absent', ...script });
    shell = device;
    const lines: string[] = [];
    const popups: string[] = [];
    const progress: FlashProgress[] = [];
    const callbacks: FlashCallbacks = {
      onProgress: () => {},
      onLog: (level, message) => lines.push(`${level}: ${message}`),
      onComplete: () => {},
      onRescan: () => {},
      checkCancelled: () => {
        if (cancelled()) throw new CancelledError();
      },
      onShowPopup: (_type, title) => popups.push(title),
    };
    const manager = new ProgressManager((p) => progress.push(p)).defineStages(FEL_STAGES);
    const result = finish(adbHandler('X1', flashOptions(), callbacks, manager));
    return { device, lines, popups, progress, result };
  }

  it('finds FEL mode at the first try without intermediate progress', async () => {
    const { lines, progress, result } = run({});
    const outcome = await result;
    expect(outcome.success).toBe(true);
    expect(outcome.newContext?.mode).toBe('fel');
    expect(lines.filter((l) => l.includes('not yet switched'))).toEqual([]);
    expect(lines).toContain('success: Device switched to FEL mode');
    expect(progress.map((p) => `${p.stage} ${p.percent}`)).toEqual([
      'Preparing FES 0',
      'Preparing FES 2.22',
      'Waiting for Reconnect 74.44',
      'Waiting for Reconnect 96.67',
      'Preparing Flash 96.67',
      'Preparing Flash 100',
    ]);
  });

  it('gives up after 30 tries in FES mode, with the popup', async () => {
    const { lines, popups, result } = run({ modeAfterReboot: 'srv' });
    expect(await result).toEqual({ success: false, message: 'Device reconnection failed, unable to switch to FEL mode' });
    expect(lines.filter((l) => l === 'warn: Device mode still DEVICE_MODE_SRV, waiting for retry...')).toHaveLength(30);
    expect(popups).toEqual(['Device reconnection failed, unable to switch to FES mode']);
  });

  it('counts 30 tries when no board answers at all', async () => {
    const { lines, result } = run({ reconnectAfter: 100 });
    expect((await result).success).toBe(false);
    const waits = lines.filter((l) => l.startsWith('info: Device not yet switched'));
    expect(waits[0]).toBe('info: Device not yet switched to FEL mode (1/30), waiting 1 second before retry...');
    expect(waits).toHaveLength(30);
  });

  it('fails without a popup when "reboot efex" cannot be sent', async () => {
    const { lines, popups, result } = run({
      fault: (cmd) => {
        if (cmd === 'adb_shell_command') throw 'Shell command failed: closed';
      },
    });
    expect(await result).toEqual({ success: false, message: 'Failed to send reboot efex command' });
    expect(lines).toContain('error: Failed to send reboot efex command: Shell command failed: closed');
    expect(popups).toEqual([]);
  });
});
