// Application updates: the shell fetches the release manifest from the configured
// endpoint, downloads the release and verifies its signature against the configured
// key before anything is installed.
import { invoke, listen } from './bridge';

export interface CheckOptions {
  proxy?: string | null;
  timeout?: number; // milliseconds
  headers?: Record<string, string>;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface RawUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

let nextProgressChannel = 0;

// Runs a native step that reports download progress on a private event name.
async function withProgress(
  cmd: string,
  rid: number,
  onEvent: ((event: DownloadEvent) => void) | undefined,
): Promise<void> {
  const progressEvent = `updater://progress/${Date.now()}-${nextProgressChannel++}`;
  const unlisten = await listen<DownloadEvent>(progressEvent, (e) => onEvent?.(e.payload));
  try {
    await invoke(cmd, { rid, progressEvent });
  } finally {
    unlisten();
  }
}

export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(raw: RawUpdate) {
    this.rid = raw.rid;
    this.version = raw.version;
    this.currentVersion = raw.currentVersion;
    this.date = raw.date;
    this.body = raw.body;
    this.rawJson = raw.rawJson;
  }

  // Downloads and verifies; install() then puts it in place.
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgress('plugin:updater|download', this.rid, onEvent);
  }

  async install(): Promise<void> {
    await invoke('plugin:updater|install', { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgress('plugin:updater|download_and_install', this.rid, onEvent);
  }
}

// Resolves with an offer when the manifest names a newer version, else null.
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const args: Record<string, unknown> = { timeout: options.timeout ?? null, headers: options.headers ?? {} };
  if (options.proxy !== undefined) args.proxy = options.proxy;
  const raw = await invoke<RawUpdate | null>('plugin:updater|check', args);
  return raw ? new Update(raw) : null;
}
