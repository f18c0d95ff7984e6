// Native dialogs. A file or folder the user picks here (or names in the save dialog)
// becomes reachable through the file system for the rest of the run.
import { invoke } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  // With directory: also admit everything below the picked folder.
  recursive?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
}

export interface ConfirmDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

// Resolves with the picked path (an array with multiple), or null when cancelled.
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', {
    options: {
      title: options.title ?? null,
      filters: options.filters ?? [],
      defaultPath: options.defaultPath ?? null,
      multiple: options.multiple ?? false,
      directory: options.directory ?? false,
      recursive: options.recursive ?? false,
    },
  });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', {
    options: { title: options.title ?? null, filters: options.filters ?? [], defaultPath: options.defaultPath ?? null },
  });
}

export async function message(text: string, options: MessageDialogOptions | string = {}): Promise<void> {
  const o = typeof options === 'string' ? { title: options } : options;
  await invoke('plugin:dialog|message', {
    message: text,
    title: o.title ?? null,
    kind: o.kind ?? 'info',
    okLabel: o.okLabel ?? null,
  });
}

// OK / Cancel; resolves true for OK.
export function confirm(text: string, options: ConfirmDialogOptions | string = {}): Promise<boolean> {
  const o = typeof options === 'string' ? { title: options } : options;
  return invoke<boolean>('plugin:dialog|confirm', {
    message: text,
    title: o.title ?? null,
    kind: o.kind ?? 'info',
    okLabel: o.okLabel ?? null,
    cancelLabel: o.cancelLabel ?? null,
  });
}

// Yes / No; resolves true for Yes.
export function ask(text: string, options: ConfirmDialogOptions | string = {}): Promise<boolean> {
  const o = typeof options === 'string' ? { title: options } : options;
  return invoke<boolean>('plugin:dialog|ask', {
    message: text,
    title: o.title ?? null,
    kind: o.kind ?? 'info',
    okLabel: o.okLabel ?? null,
    cancelLabel: o.cancelLabel ?? null,
  });
}
