import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../platform/testing';
import { checkForUpdate, downloadAndInstallUpdate, type UpdateInfo } from './update';

let shell: FakeShell;
let consoleError: ReturnType<typeof vi.spyOn>;
const offer = { rid: 3, version: '0.4.0', currentVersion: '0.3.5', date: null, body: null, rawJson: {} };

beforeEach(() => {
  shell = installFakeShell();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => shell.uninstall());

describe('update check', () => {
  it('asks with the system proxy and a 30-second limit and reports the offered version', async () => {
    shell.on('get_system_proxy', 'http://127.0.0.1:3128').on('plugin:updater|check', offer);
    expect(await checkForUpdate()).toMatchObject({ available: true, version: '0.4.0', downloading: false });
    expect(shell.callsTo('plugin:updater|check')[0]).toMatchObject({ proxy: 'http://127.0.0.1:3128', timeout: 30000 });
  });

  it('goes on without a proxy when the proxy cannot be asked, and reports no offer as up to date', async () => {
    shell.on('get_system_proxy', () => {
      throw 'registry unavailable';
    });
    shell.on('plugin:updater|check', null);
    expect(await checkForUpdate()).toMatchObject({ available: false });
    expect('proxy' in shell.callsTo('plugin:updater|check')[0]).toBe(false);
    expect(consoleError).toHaveBeenCalledWith('Failed to get system proxy:', 'registry unavailable');
  });

  it('says that a failed check failed, never that the application is up to date', async () => {
    shell.on('get_system_proxy', null).on('plugin:updater|check', () => {
      throw 'operation timed out';
    });
    const info = await checkForUpdate();
    expect(info).toMatchObject({ available: false, failed: true });
    expect(consoleError).toHaveBeenCalledWith('Failed to check for updates:', 'operation timed out');
  });
});

describe('download and install', () => {
  const start: UpdateInfo = { available: true, version: '0.4.0', downloading: false, progress: 0, downloaded: 0, contentLength: 0 };

  function run(): { states: UpdateInfo[]; done: Promise<void> } {
    let info = start;
    const states: UpdateInfo[] = [];
    const done = downloadAndInstallUpdate((change) => {
      info = change(info);
      states.push(info);
    });
    return { states, done };
  }

  function installerEmitting(events: unknown[]) {
    shell.on('plugin:updater|download_and_install', (args) => {
      for (const e of events) shell.emit(String(args.progressEvent), e);
      return null;
    });
  }

  it('follows the download events and restarts the application', async () => {
    shell.on('get_system_proxy', null).on('plugin:updater|check', offer).on('plugin:process|restart', null);
    installerEmitting([
      { event: 'Started', data: { contentLength: 2000 } },
      { event: 'Progress', data: { chunkLength: 500 } },
      { event: 'Progress', data: { chunkLength: 1001 } },
      { event: 'Finished' },
    ]);
    const { states, done } = run();
    await done;
    expect(states.map((s) => [s.downloading, s.progress, s.downloaded])).toEqual([
      [true, 0, 0],
      [true, 0, 0],
      [true, 25, 500],
      [true, 75, 1501],
      [false, 100, 2000],
    ]);
    expect(shell.commands().at(-1)).toBe('plugin:process|restart');
  });

  it('keeps the percentage at 0 without a content length until the end', async () => {
    shell.on('get_system_proxy', null).on('plugin:updater|check', offer).on('plugin:process|restart', null);
    installerEmitting([{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 9 } }, { event: 'Finished' }]);
    const { states, done } = run();
    await done;
    expect(states.map((s) => s.progress)).toEqual([0, 0, 0, 100]);
  });

  it('ends the download without restarting when the offer is gone or the install fails', async () => {
    shell.on('get_system_proxy', null).on('plugin:updater|check', null);
    let r = run();
    await r.done;
    expect(r.states.at(-1)).toMatchObject({ downloading: false, available: true });

    shell.on('plugin:updater|check', offer).on('plugin:updater|download_and_install', () => {
      throw 'signature verification failed';
    });
    r = run();
    await r.done;
    expect(r.states.at(-1)).toMatchObject({ downloading: false, available: true });
    expect(consoleError).toHaveBeenCalledWith('Failed to download update:', 'signature verification failed');
    expect(shell.commands()).not.toContain('plugin:process|restart');
  });
});
