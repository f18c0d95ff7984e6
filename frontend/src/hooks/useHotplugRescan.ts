// Turns USB arrivals and departures into page events. An arrival is confirmed by a scan
// 800 ms after the last of a burst, because a board announces itself before it answers.
// A departure does not cancel that confirmation: the events name no board, and a board
// plugged in again at once is reported as arriving before its old address leaves, so
// the departure may well be another board's. The confirmation scan tells whether a
// board is still on the bus.

import { useEffect, useRef } from 'react';
import { hotplugWatcher, type UsbHotplugEvent } from '../device/hotplug';
import { flashManager } from '../flash';

export const ARRIVAL_CONFIRM_MS = 800;

export function useHotplugRescan(onEvent: (event: UsbHotplugEvent) => void, enabled = true) {
  const startedRef = useRef(false);
  const onEventRef = useRef(onEvent);
  onEventRef.current = onEvent;

  useEffect(() => {
    if (!enabled) {
      hotplugWatcher.pause();
      return;
    }
    if (!startedRef.current) {
      startedRef.current = true;
      hotplugWatcher.start().catch((error) => {
        console.error('Failed to start hotplug watcher:', error);
        startedRef.current = false;
      });
    }
    hotplugWatcher.resume();

    let timer: ReturnType<typeof setTimeout> | null = null;
    const cancelTimer = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const unsubscribe = hotplugWatcher.onHotPlug((event) => {
      if (event.event === 'left') {
        onEventRef.current(event);
        return;
      }
      cancelTimer();
      timer = setTimeout(async () => {
        let confirmed = true;
        try {
          confirmed = (await flashManager.scan()).length > 0;
        } catch {
          // A scan that fails cannot deny the arrival; the page's own scan will report it.
        }
        timer = null;
        if (confirmed) onEventRef.current(event);
      }, ARRIVAL_CONFIRM_MS);
    });
    return () => {
      unsubscribe();
      cancelTimer();
    };
  }, [enabled]);

  return { isStarted: startedRef.current };
}
