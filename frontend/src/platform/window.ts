// The window that shows this page, and files dragged onto it.
import { invoke, listen, type UnlistenFn } from './bridge';

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export type DragDropEvent =
  | { type: 'over'; position: PhysicalPosition }
  | { type: 'drop'; paths: string[]; position: PhysicalPosition }
  | { type: 'leave' };

export const DRAG_OVER_EVENT = 'window://drag-over';
export const DRAG_DROP_EVENT = 'window://drag-drop';
export const DRAG_LEAVE_EVENT = 'window://drag-leave';

export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(cmd: string): Promise<T> {
    return invoke<T>(`plugin:window|${cmd}`, { label: this.label });
  }

  show(): Promise<void> {
    return this.call('show');
  }
  title(): Promise<string> {
    return this.call('title');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  toggleMaximize(): Promise<void> {
    return this.call('internal_toggle_maximize');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call('inner_size');
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor');
  }

  // Files dragged over, dropped on, or taken away from the window. Dropped paths become
  // reachable through the file system for the rest of the run.
  async onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    const stops = await Promise.all([
      listen<{ position: PhysicalPosition }>(DRAG_OVER_EVENT, (e) =>
        handler({ type: 'over', position: e.payload.position }),
      ),
      listen<{ paths: string[]; position: PhysicalPosition }>(DRAG_DROP_EVENT, (e) =>
        handler({ type: 'drop', paths: e.payload.paths, position: e.payload.position }),
      ),
      listen<null>(DRAG_LEAVE_EVENT, () => handler({ type: 'leave' })),
    ]);
    return () => stops.forEach((stop) => stop());
  }
}

// The application has one window, "main".
export function getCurrentWindow(): AppWindow {
  return new AppWindow('main');
}
