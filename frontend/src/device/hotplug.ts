// The page's one listener for USB arrivals and departures of boards in FEL or FES mode.

import { invoke, listen, type UnlistenFn } from '../platform';

export interface UsbHotplugEvent {
  event: 'arrived' | 'left';
  vendor_id: number;
  product_id: number;
}

export const HOTPLUG_VENDOR_ID = 0x1f3a;
export const HOTPLUG_PRODUCT_ID = 0xefe8;

export class HotplugWatcher {
  static readonly DEBOUNCE_MS = 100;

  private unlisten: UnlistenFn | null = null;
  private readonly callbacks = new Set<(event: UsbHotplugEvent) => void>();
  private started = false;
  private starting: Promise<void> | null = null;
  private paused = false;
  private lastEventTime = 0;
  private lastEventType: UsbHotplugEvent['event'] | null = null;

  start(): Promise<void> {
    if (this.started) return Promise.resolve();
    // Two pages starting at once share one subscription and one native start.
    this.starting ??= this.subscribeAndStart().finally(() => {
      this.starting = null;
    });
    return this.starting;
  }

  private async subscribeAndStart(): Promise<void> {
    const unlisten = await listen<UsbHotplugEvent>('usb-hotplug', ({ payload }) => this.handle(payload));
    try {
      await invoke('hotplug_start');
    } catch (rejection) {
      // The next start subscribes again, so this subscription must not outlive the failure.
      unlisten();
      throw rejection;
    }
    this.unlisten = unlisten;
    this.started = true;
  }

  stop(): void {
    this.unlisten?.();
    this.unlisten = null;
    this.started = false;
    this.paused = false;
  }

  pause(): void {
    this.paused = true;
  }

  resume(): void {
    this.paused = false;
    this.lastEventTime = 0;
    this.lastEventType = null;
  }

  isPaused(): boolean {
    return this.paused;
  }

  isStarted(): boolean {
    return this.started;
  }

  onHotPlug(callback: (event: UsbHotplugEvent) => void): () => void {
    this.callbacks.add(callback);
    return () => {
      this.callbacks.delete(callback);
    };
  }

  waitForDeviceArrive(timeout = 30000): Promise<UsbHotplugEvent> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        remove();
        reject(new Error(`等待设备超时 (${timeout}ms)`));
      }, timeout);
      const remove = this.onHotPlug((event) => {
        if (event.event !== 'arrived') return;
        clearTimeout(timer);
        remove();
        resolve(event);
      });
    });
  }

  private handle(payload: UsbHotplugEvent): void {
    if (this.paused) return;
    if (payload.vendor_id !== HOTPLUG_VENDOR_ID || payload.product_id !== HOTPLUG_PRODUCT_ID) return;
    const now = Date.now();
    if (this.lastEventType === payload.event && now - this.lastEventTime < HotplugWatcher.DEBOUNCE_MS) {
      return;
    }
    this.lastEventTime = now;
    this.lastEventType = payload.event;
    for (const callback of [...this.callbacks]) callback(payload);
  }
}

/** The one watcher of the page. */
export const hotplugWatcher = new HotplugWatcher();
