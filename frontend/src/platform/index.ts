// The only module of the page that talks to the native shell.
export { invoke, listen, once, type EventCallback, type ShellEvent, type UnlistenFn, type InvokeArgs } from './bridge';
export * as app from './app';
export * as dialog from './dialog';
export * as fs from './fs';
export * as opener from './opener';
export * as path from './path';
export * as process from './process';
export * as updater from './updater';
export { getCurrentWindow, AppWindow, type DragDropEvent } from './window';
export { BaseDirectory, SeekMode, FileHandle, type FileInfo } from './fs';
