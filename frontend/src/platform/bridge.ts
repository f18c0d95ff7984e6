// The one channel between the page and the native shell.
//
// Wire format (both directions are JSON text, never objects: the web engine does not
// keep object key order across the boundary):
//   page → shell   {"cmd": <name>, "args": <object>}
//   shell → page   {"ok": true, "value": <answer>} | {"ok": true, "bytes": <base64>}
//                  | {"ok": false, "error": <rejection>}
// Events arrive through window.__quorvaneDeliver(<JSON text of {event, id, payload}>).

export type InvokeArgs = Record<string, unknown>;

// Carries one request text to the shell and resolves with the shell's answer text.
export interface Transport {
  post(message: string): Promise<string>;
}

interface ShellMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ShellMessageHandler | undefined> };
    __quorvaneDeliver?: (message: string) => void;
  }
}

export const HANDLER_NAME = 'quorvane';

let transport: Transport | null = null;

function shellTransport(): Transport {
  const handler = window.webkit?.messageHandlers?.[HANDLER_NAME];
  if (!handler) throw new Error('the native shell is not available in this page');
  return {
    post: async (message) => String(await handler.postMessage(message)),
  };
}

// Replaces the channel (the test double installs itself here); null restores the shell.
export function setTransport(next: Transport | null): void {
  transport = next;
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  // Chunked so that a large buffer never exceeds the engine's argument limit.
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

interface Answer {
  ok: boolean;
  value?: unknown;
  bytes?: string;
  error?: unknown;
}

// JSON text of a request in which every bigint is written as an exact integer. The native
// side reads 64-bit fields (sector numbers, byte offsets) as whole numbers, so a value past
// 2^53 must never pass through a double. A bigint first becomes a string carrying a random
// marker, and the quoted marker strings are then unquoted in the finished text.
export function toExactJson(value: unknown): string {
  const marker = `\u0001bigint${Math.random().toString(36).slice(2)}:`;
  let found = false;
  const text = JSON.stringify(value, (_key, item: unknown) => {
    if (typeof item !== 'bigint') return item;
    found = true;
    return marker + item.toString();
  });
  if (!found) return text;
  const quoted = JSON.stringify(marker).slice(0, -1);
  return text
    .split(quoted)
    .map((part, i) => (i === 0 ? part : part.replace(/^(-?\d+)"/, '$1')))
    .join('');
}

// Invokes a named native command (or "plugin:NAME|cmd") with one object of arguments.
// Resolves with the answer; rejects with the shell's rejection value unchanged (a text,
// or an object such as an EfexError record).
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const channel = transport ?? shellTransport();
  const text = await channel.post(toExactJson({ cmd, args }));
  const answer = JSON.parse(text) as Answer;
  if (!answer.ok) throw answer.error;
  if (typeof answer.bytes === 'string') return base64ToBytes(answer.bytes) as T;
  return answer.value as T;
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

const callbacks = new Map<number, EventCallback<unknown>>();

let installed = false;

// A delivery installed before this one (by a test driving the window, say) keeps receiving
// the events that no listener here took: whichever installs first, neither loses events.
function installDelivery(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  const earlier = window.__quorvaneDeliver;
  window.__quorvaneDeliver = (message: string) => {
    const event = JSON.parse(message) as ShellEvent<unknown>;
    const callback = callbacks.get(event.id);
    if (callback) callback(event);
    else earlier?.(message);
  };
}

// Subscribes to a native event; resolves once the shell has registered the listener.
// The returned function stops listening (also safe to call twice).
export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  installDelivery();
  const id = await invoke<number>('plugin:event|listen', { event });
  callbacks.set(id, callback as EventCallback<unknown>);
  return () => {
    if (!callbacks.delete(id)) return;
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

// Like listen(), but stops after the first event.
export async function once<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (e) => {
    unlisten();
    callback(e);
  });
  return unlisten;
}

// Hands an event from the shell (or the test double) to the listener registered under id.
export function deliver(message: string): void {
  installDelivery();
  window.__quorvaneDeliver?.(message);
}
