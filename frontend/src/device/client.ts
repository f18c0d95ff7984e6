// The one road from the page to the native commands: every client call goes through here.

import { invoke, type InvokeArgs } from '../platform';
import { fromRejection } from './efexError';

/** Invokes a device command; a rejection becomes an `EfexError` (or an error with the bridge's text). */
export async function callDevice<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (rejection) {
    throw fromRejection(rejection);
  }
}

/** Byte buffers cross the bridge as JSON arrays of numbers. */
export function toWireBytes(bytes: ArrayLike<number>): number[] {
  return Array.from(bytes);
}

export function fromWireBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  return Uint8Array.from(answer as ArrayLike<number>);
}
