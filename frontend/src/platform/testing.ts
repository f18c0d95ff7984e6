// Test double of the native shell for page tests. It takes the place of the shell's
// channel, records every call in order (arguments as the shell would receive them),
// answers from per-command handlers and sends events to the page's listeners.
//
//   const shell = installFakeShell();
//   shell.on('efex_scan_devices', () => [{ chip_version: 0x1890, ... }]);
//   shell.on('efex_fel_read', () => { throw { code: -110, name: 'Timeout', message: '...' }; });
//   ... run the code under test ...
//   expect(shell.commands()).toEqual(['efex_scan_devices', 'efex_fel_read']);
//   shell.emit('usb-hotplug', { event: 'arrived', vendor_id: 0x1f3a, product_id: 0xefe8 });
//   shell.uninstall();
import { bytesToBase64, deliver, setTransport, type InvokeArgs } from './bridge';

export interface RecordedCall {
  cmd: string;
  args: InvokeArgs;
}

// Answers one call. The returned value (or the value a returned promise resolves with)
// is the answer; a Uint8Array travels as bytes. Whatever the handler throws becomes the
// rejection, except an Error, which fails the call as a fault of the test itself.
export type Handler = (args: InvokeArgs, call: RecordedCall) => unknown;

export interface FakeShell {
  readonly calls: RecordedCall[];
  // Names of the calls, in order, without the event subscriptions.
  commands(): string[];
  callsTo(cmd: string): InvokeArgs[];
  // Sets the handler of a command; a non-function value is answered as it is.
  on(cmd: string, handler: Handler): FakeShell;
  on(cmd: string, value: unknown): FakeShell;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

const EVENT_COMMANDS = new Set(['plugin:event|listen', 'plugin:event|unlisten']);

export function installFakeShell(): FakeShell {
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, Handler>();
  const listeners = new Map<number, string>();
  let nextListener = 1;

  function answer(cmd: string, args: InvokeArgs, call: RecordedCall): unknown {
    if (cmd === 'plugin:event|listen') {
      const id = nextListener++;
      listeners.set(id, String(args.event));
      return id;
    }
    if (cmd === 'plugin:event|unlisten') {
      listeners.delete(Number(args.eventId));
      return null;
    }
    const handler = handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args, call);
  }

  setTransport({
    async post(message: string): Promise<string> {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: InvokeArgs };
      const call = { cmd, args };
      calls.push(call);
      try {
        const value = await answer(cmd, args, call);
        if (value instanceof Uint8Array) return JSON.stringify({ ok: true, bytes: bytesToBase64(value) });
        return JSON.stringify({ ok: true, value: value === undefined ? null : value });
      } catch (error) {
        if (error instanceof Error) throw error;
        return JSON.stringify({ ok: false, error });
      }
    },
  });

  const shell: FakeShell = {
    calls,
    commands: () => calls.filter((c) => !EVENT_COMMANDS.has(c.cmd)).map((c) => c.cmd),
    callsTo: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    on(cmd: string, handler: unknown) {
      handlers.set(cmd, typeof handler === 'function' ? (handler as Handler) : () => handler);
      return shell;
    },
    emit(event, payload) {
      for (const [id, name] of [...listeners]) {
        if (name === event) deliver(JSON.stringify({ event, id, payload }));
      }
    },
    listenerCount: (event) => [...listeners.values()].filter((name) => name === event).length,
    uninstall: () => setTransport(null),
  };
  return shell;
}
