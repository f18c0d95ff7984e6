import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, setTransport, toExactJson } from './bridge';
import { fs, updater } from './index';
import { installFakeShell, type FakeShell } from './testing';

let shell: FakeShell;
afterEach(() => shell?.uninstall());

describe('invoke over the shell channel', () => {
  it('sends one JSON text and unwraps values, bytes and rejections', async () => {
    const sent: string[] = [];
    const answers = [
      '{"ok":true,"value":{"b":1,"a":[2]}}',
      '{"ok":true,"bytes":"AAH/"}',
      '{"ok":false,"error":{"code":-110,"message":"m","name":"Timeout"}}',
      '{"ok":false,"error":"Command x not allowed by ACL"}',
    ];
    setTransport({ post: async (m) => (sent.push(m), answers.shift()!) });
    try {
      expect(await invoke('efex_fel_read', { addr: 4, len: 2 })).toEqual({ b: 1, a: [2] });
      expect(await invoke('plugin:fs|read_file', { path: '/x' })).toEqual(new Uint8Array([0, 1, 255]));
      await expect(invoke('efex_fel_exec')).rejects.toEqual({ code: -110, message: 'm', name: 'Timeout' });
      await expect(invoke('plugin:window|close')).rejects.toBe('Command x not allowed by ACL');
    } finally {
      setTransport(null);
    }
    expect(sent[0]).toBe('{"cmd":"efex_fel_read","args":{"addr":4,"len":2}}');
    expect(JSON.parse(sent[2])).toEqual({ cmd: 'efex_fel_exec', args: {} });
  });

  // Answers of any size, each padding, decode to the bytes sent; a large one lets the page's
  // other work run between its slices.
  it('decodes bytes answers of every padding and of many slices intact', async () => {
    const pattern = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 131 + (i >> 8)) & 0xff);
    const answers: string[] = [];
    setTransport({ post: async () => answers.shift()! });
    try {
      for (const length of [0, 1, 2, 3, 4, 5, 6, 7, 3 << 20, (3 << 20) + 1]) {
        const data = pattern(length);
        answers.push(JSON.stringify({ ok: true, bytes: Buffer.from(data).toString('base64') }));
        let ranMeanwhile = false;
        setTimeout(() => (ranMeanwhile = true), 0);
        const bytes = await invoke<Uint8Array>('plugin:fs|read', { rid: 1, len: length });
        expect(bytes).toBeInstanceOf(Uint8Array);
        expect(bytes.length).toBe(length);
        expect(Buffer.from(bytes).equals(Buffer.from(data))).toBe(true);
        if (length > 1 << 20) expect(ranMeanwhile).toBe(true);
      }
      for (const bad of ['AAH', 'AA=H', 'AAH*', 'AAé=']) {
        answers.push(`{"ok":true,"bytes":"${bad}"}`);
        await expect(invoke('plugin:fs|read')).rejects.toThrow('malformed bytes');
      }
    } finally {
      setTransport(null);
    }
  });

  it('writes bigints as exact integers, leaving look-alike texts alone', () => {
    const text = toExactJson({
      address: 2n ** 64n - 1n,
      nested: [{ length: -(2n ** 53n) - 1n }, 7n],
      label: '\u0001bigint:5',
      plain: 1.5,
    });
    expect(text).toBe(
      '{"address":18446744073709551615,"nested":[{"length":-9007199254740993},7],' +
        '"label":"\\u0001bigint:5","plain":1.5}',
    );
  });

  it('rejects when no shell is present', async () => {
    await expect(invoke('efex_scan_devices')).rejects.toThrow('native shell is not available');
  });
});

describe('events', () => {
  it('reaches each listener until it stops listening', async () => {
    shell = installFakeShell();
    const seen: unknown[] = [];
    const stop = await listen<number>('download-progress', (e) => seen.push(e.payload));
    await listen('usb-hotplug', () => seen.push('other'));
    shell.emit('download-progress', 1);
    stop();
    stop();
    shell.emit('download-progress', 2);
    expect(seen).toEqual([1]);
    expect(shell.listenerCount('download-progress')).toBe(0);
    expect(shell.listenerCount('usb-hotplug')).toBe(1);
  });

  it('hands the events it has no listener for to a delivery installed before the page', async () => {
    vi.resetModules();
    const page = window.__quorvaneDeliver;
    const earlier = vi.fn();
    window.__quorvaneDeliver = earlier;
    try {
      const { installFakeShell: freshShell } = await import('./testing');
      const { listen: freshListen } = await import('./bridge');
      shell = freshShell();
      const seen: unknown[] = [];
      await freshListen('usb-hotplug', (e) => seen.push(e.payload));
      shell.emit('usb-hotplug', 'for the page');
      const other = JSON.stringify({ event: 'log://log', id: 99, payload: 'for the earlier one' });
      window.__quorvaneDeliver!(other);
      expect(seen).toEqual(['for the page']);
      expect(earlier.mock.calls).toEqual([[other]]);
    } finally {
      window.__quorvaneDeliver = page;
    }
  });
});

describe('file access', () => {
  it('reads a range through an open handle with 64-bit offsets and sees the end', async () => {
    shell = installFakeShell();
    const chunks = [new Uint8Array([7, 8]), new Uint8Array(0)];
    shell
      .on('plugin:fs|open', 9)
      .on('plugin:fs|seek', (args) => args.offset)
      .on('plugin:fs|read', () => chunks.shift())
      .on('plugin:resources|close', null);
    const file = await fs.open('/images/a.img');
    expect(await file.seek(5n * 2n ** 32n)).toBe(21474836480);
    const buffer = new Uint8Array(4);
    expect(await file.read(buffer)).toBe(2);
    expect([...buffer]).toEqual([7, 8, 0, 0]);
    expect(await file.read(buffer)).toBeNull();
    await file.close();
    expect(shell.commands()).toEqual(['plugin:fs|open', 'plugin:fs|seek', 'plugin:fs|read', 'plugin:fs|read', 'plugin:resources|close']);
    expect(shell.callsTo('plugin:fs|read')[0]).toEqual({ rid: 9, len: 4 });
    expect(() => file.seek(2n ** 60n)).toThrow(RangeError);
  });

  it('sends written bytes intact, large buffers included', async () => {
    shell = installFakeShell().on('plugin:fs|write_file', null);
    const data = new Uint8Array(70_000).map((_, i) => (i * 7) & 0xff);
    await fs.writeFile('memory_0x0.bin', data, { baseDir: fs.BaseDirectory.Home });
    const args = shell.callsTo('plugin:fs|write_file')[0];
    expect(args.baseDir).toBe('home');
    expect(Uint8Array.from(atob(String(args.data)), (c) => c.charCodeAt(0))).toEqual(data);
  });
});

describe('updater', () => {
  it('reports download progress on its own event and then stops listening', async () => {
    shell = installFakeShell()
      .on('plugin:updater|check', { rid: 3, version: '0.4.0', currentVersion: '0.3.5', date: null, body: null, rawJson: {} })
      .on('plugin:updater|download_and_install', (args) => {
        const event = String(args.progressEvent);
        shell.emit(event, { event: 'Started', data: { contentLength: 10 } });
        shell.emit(event, { event: 'Progress', data: { chunkLength: 10 } });
        shell.emit(event, { event: 'Finished' });
        return null;
      });
    const offer = await updater.check({ proxy: null, timeout: 30000 });
    expect(shell.callsTo('plugin:updater|check')[0]).toEqual({ proxy: null, timeout: 30000, headers: {} });
    const events: string[] = [];
    await offer!.downloadAndInstall((e) => events.push(e.event));
    expect(events).toEqual(['Started', 'Progress', 'Finished']);
    expect(shell.calls.at(-1)!.cmd).toBe('plugin:event|unlisten');
  });
});
