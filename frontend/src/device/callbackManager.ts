// The subscriber hub through which the flash manager hands its notifications to the pages.
// Subscribers run synchronously in subscription order; one that throws stops that emission.

export type PopupType = 'error' | 'warning';

type Listener<A extends unknown[]> = (...args: A) => void;

class Subscribers<A extends unknown[]> {
  private readonly set = new Set<Listener<A>>();

  add(listener: Listener<A>): () => void {
    this.set.add(listener);
    return () => {
      this.set.delete(listener);
    };
  }

  emit(...args: A): void {
    for (const listener of [...this.set]) listener(...args);
  }
}

export class CallbackManager<Progress = unknown, Log = unknown> {
  readonly progressCallbacks = new Subscribers<[Progress]>();
  readonly logCallbacks = new Subscribers<[Log]>();
  readonly completeCallbacks = new Subscribers<[boolean]>();
  readonly rescanCallbacks = new Subscribers<[]>();
  readonly showPopupCallbacks = new Subscribers<[PopupType, string, string]>();

  onProgress = (f: (progress: Progress) => void) => this.progressCallbacks.add(f);
  onLog = (f: (entry: Log) => void) => this.logCallbacks.add(f);
  onComplete = (f: (success: boolean) => void) => this.completeCallbacks.add(f);
  onRescan = (f: () => void) => this.rescanCallbacks.add(f);
  onShowPopup = (f: (type: PopupType, title: string, message: string) => void) =>
    this.showPopupCallbacks.add(f);

  emitProgress(progress: Progress): void {
    this.progressCallbacks.emit(progress);
  }

  emitLog(entry: Log): void {
    this.logCallbacks.emit(entry);
  }

  emitComplete(success: boolean): void {
    this.completeCallbacks.emit(success);
  }

  emitRescan(): void {
    this.rescanCallbacks.emit();
  }

  emitShowPopup(type: PopupType, title: string, message: string): void {
    this.showPopupCallbacks.emit(type, title, message);
  }
}
