import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { HotplugWatcher, type UsbHotplugEvent } from './hotplug';

let shell: FakeShell;
let watcher: HotplugWatcher;
let seen: string[];

beforeEach(async () => {
  vi.useFakeTimers();
  shell = installFakeShell().on('hotplug_start', null);
  watcher = new HotplugWatcher();
  seen = [];
  watcher.onHotPlug((e) => seen.push(e.event));
  await watcher.start();
});
afterEach(() => {
  vi.useRealTimers();
  shell.uninstall();
});

const event = (kind: 'arrived' | 'left', vendor_id = 0x1f3a): UsbHotplugEvent => ({
  event: kind,
  vendor_id,
  product_id: 0xefe8,
});

/** Sends events at the given times (ms from now). */
function sendAt(...timeline: Array<[number, UsbHotplugEvent]>): void {
  let now = 0;
  for (const [at, e] of timeline) {
    vi.advanceTimersByTime(at - now);
    now = at;
    shell.emit('usb-hotplug', e);
  }
}

describe('hot-plug watcher', () => {
  it.each([
    ['a repeat within 100 ms is dropped, a later one handed on', [[0, event('arrived')], [50, event('arrived')], [120, event('arrived')]], ['arrived', 'arrived']],
    ['a different event is never a repeat', [[0, event('arrived')], [10, event('left')]], ['arrived', 'left']],
    ['two boards in one polling round give one event', [[0, event('arrived')], [0, event('arrived')]], ['arrived']],
    ['other USB ids are ignored', [[0, event('arrived', 0x18d1)], [5, event('arrived')]], ['arrived']],
  ] as Array<[string, Array<[number, UsbHotplugEvent]>, string[]]>)('%s', (_name, timeline, expected) => {
    sendAt(...timeline);
    expect(seen).toEqual(expected);
  });

  it('drops everything while paused and hands on the first event after a resume', () => {
    sendAt([0, event('arrived')]);
    watcher.pause();
    sendAt([200, event('left')]);
    watcher.resume();
    sendAt([210, event('arrived')], [220, event('arrived')]);
    expect(seen).toEqual(['arrived', 'arrived']);
  });

  it('starts once', async () => {
    await watcher.start();
    expect(shell.commands()).toEqual(['hotplug_start']);
    expect(shell.listenerCount('usb-hotplug')).toBe(1);
  });

  it('keeps no subscription when the native start fails, and tries again next time', async () => {
    watcher.stop();
    shell.on('hotplug_start', () => {
      throw 'Failed to create hotplug context: LIBUSB_ERROR_ACCESS';
    });
    await expect(watcher.start()).rejects.toBe('Failed to create hotplug context: LIBUSB_ERROR_ACCESS');
    await vi.runAllTimersAsync();
    expect(shell.listenerCount('usb-hotplug')).toBe(0);
    expect(watcher.isStarted()).toBe(false);
    shell.on('hotplug_start', null);
    await watcher.start();
    expect(shell.listenerCount('usb-hotplug')).toBe(1);
  });

  it('waits for the next arrival, ignoring departures, or times out', async () => {
    const arrival = watcher.waitForDeviceArrive(500);
    sendAt([100, event('left')], [300, event('arrived')]);
    await expect(arrival).resolves.toEqual(event('arrived'));

    const timeout = watcher.waitForDeviceArrive(500);
    const failed = expect(timeout).rejects.toThrow('等待设备超时 (500ms)');
    sendAt([200, event('left')]);
    await vi.advanceTimersByTimeAsync(300);
    await failed;
  });
});
