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

const BASE64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const INVALID = 0xff;
const SEXTETS = (() => {
  const table = new Uint8Array(256).fill(INVALID);
  for (let i = 0; i < BASE64_ALPHABET.length; i++) table[BASE64_ALPHABET.charCodeAt(i)] = i;
  return table;
})();

// Characters decoded between two yields to the event loop: about 0.75 MiB of bytes, a few
// milliseconds of work, so even an answer of many MiB never holds the page for longer.
const DECODE_SLICE = 1 << 20;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function malformed(): Error {
  return new Error('malformed bytes in the shell answer');
}

// Decodes the whole groups of four characters in text[from, to) into out from `at`.
function decodeGroups(text: string, from: number, to: number, out: Uint8Array, at: number): number {
  let check = 0;
  for (let i = from; i < to; i += 4) {
    const a = SEXTETS[text.charCodeAt(i)] ?? INVALID;
    const b = SEXTETS[text.charCodeAt(i + 1)] ?? INVALID;
    const c = SEXTETS[text.charCodeAt(i + 2)] ?? INVALID;
    const d = SEXTETS[text.charCodeAt(i + 3)] ?? INVALID;
    check |= a | b | c | d;
    out[at++] = (a << 2) | (b >> 4);
    out[at++] = ((b & 0x0f) << 4) | (c >> 2);
    out[at++] = ((c & 0x03) << 6) | d;
  }
  if (check & ~0x3f) throw malformed();
  return at;
}

/**
 * The bytes of base64 text[start, end), decoded in slices with the event loop running in
 * between: time and memory grow linearly with the answer, and the page stays responsive.
 */
export async function decodeBase64(text: string, start = 0, end = text.length): Promise<Uint8Array> {
  const length = end - start;
  if (length % 4 !== 0) throw malformed();
  const padding = length === 0 ? 0 : text.charCodeAt(end - 1) !== 61 ? 0 : text.charCodeAt(end - 2) === 61 ? 2 : 1;
  const out = new Uint8Array((length / 4) * 3 - padding);
  // The last group, when padded, is decoded on its own below.
  const whole = padding ? end - 4 : end;
  let at = 0;
  for (let from = start; from < whole; ) {
    const to = Math.min(whole, from + DECODE_SLICE);
    at = decodeGroups(text, from, to, out, at);
    from = to;
    if (from < whole) await nextTask();
  }
  if (padding) {
    const last = new Uint8Array(3);
    const group = text.slice(end - 4, end - padding) + 'A'.repeat(padding);
    decodeGroups(group, 0, 4, last, 0);
    out.set(last.subarray(0, 3 - padding), at);
  }
  return out;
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

// How the shell writes a bytes answer; base64 never holds a quote or a backslash.
const BYTES_ANSWER_HEAD = '{"ok":true,"bytes":"';
const BYTES_ANSWER_TAIL = '"}';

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
  // Bytes answers are the large ones (an image item can be megabytes): they are cut out of
  // the text as they are, without JSON.parse making another copy of it.
  if (text.startsWith(BYTES_ANSWER_HEAD) && text.endsWith(BYTES_ANSWER_TAIL)) {
    return (await decodeBase64(text, BYTES_ANSWER_HEAD.length, text.length - BYTES_ANSWER_TAIL.length)) as T;
  }
  const answer = JSON.parse(text) as Answer;
  if (!answer.ok) throw answer.error;
  if (typeof answer.bytes === 'string') return (await decodeBase64(answer.bytes)) as T;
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
