// The device list of the image-flash and raw-flash pages: scan, auto-selection of a single
// ready board, and the native selection that the device commands act on.

import { useCallback, useEffect, useRef, useState } from 'react';
import { DeviceSession, type ScannedDevice } from '../device/deviceSession';
import { errorText as textForm } from '../device/efexError';
import type { UsbHotplugEvent } from '../device/hotplug';
import { flashManager, formatErrorText, getErrorPopup, READY_DEVICE_MODES } from '../flash';
import { t } from '../i18n';
import type { AddLog } from './logLines';
import type { ShowPopup } from './usePopupState';
import { useHotplugRescan } from './useHotplugRescan';

export const isDeviceReady = (device: ScannedDevice | null | undefined): boolean =>
  !!device && READY_DEVICE_MODES.includes(device.mode);

export function getDeviceStatusDisplay(device: ScannedDevice): string {
  if (isDeviceReady(device)) return t('deviceScanner.statusReady');
  return device.modeStr || t('deviceScanner.statusUnknown');
}

/** A board reached through the device commands must be chosen on the native side first. */
export async function selectOnNativeSide(device: ScannedDevice): Promise<boolean> {
  if (device.mode === 'adb') return true;
  if (device.bus === undefined || device.port === undefined) return false;
  await DeviceSession.selectDevice(device.bus, device.port);
  return true;
}

export interface DeviceScannerOptions {
  addLog: AddLog;
  showPopup?: ShowPopup;
  /** The raw-flash page's list: its own scan lines, and errors in their plain text form. */
  variant?: 'flash' | 'raw';
}

export function useDeviceScanner({ addLog, showPopup, variant = 'flash' }: DeviceScannerOptions) {
  const [devices, setDevices] = useState<ScannedDevice[]>([]);
  const [selectedDevice, setSelected] = useState<ScannedDevice | null>(null);
  const [scanning, setScanning] = useState(false);
  // Scans read the selection after awaiting; the ref holds the latest one.
  const selectedRef = useRef<ScannedDevice | null>(null);
  const raw = variant === 'raw';
  const errorText = raw ? textForm : formatErrorText;

  const select = useCallback((device: ScannedDevice | null) => {
    selectedRef.current = device;
    setSelected(device);
  }, []);

  const setSelectedDevice = useCallback(
    async (device: ScannedDevice) => {
      try {
        if (await selectOnNativeSide(device)) select(device);
      } catch (error) {
        addLog('error', t('deviceScanner.selectFailed', { error: errorText(error) }));
      }
    },
    [addLog, select, errorText],
  );

  const clearSelection = useCallback(async () => {
    try {
      await DeviceSession.clearSelectedDevice();
      select(null);
    } catch {
      // The native selection is only bookkeeping; a failed clear keeps the page's as it is.
    }
  }, [select]);

  const handleScanDevices = useCallback(
    async (isAuto = false, forcePopup = false) => {
      setScanning(true);
      if (raw) addLog('info', t('deviceScanner.scanning'));
      try {
        const list = await flashManager.scan();
        setDevices(list);
        if (list.length === 1) {
          // Selected again even when it already is: the native side may have forgotten it.
          if (isDeviceReady(list[0])) await setSelectedDevice(list[0]);
        } else if (list.length > 1) {
          const current = selectedRef.current;
          if (current && !list.some((d) => d.id === current.id)) await clearSelection();
        } else {
          await clearSelection();
        }
        if (raw) {
          if (list.length === 0) addLog('warn', t('deviceScanner.noDeviceFound'));
          else addLog('success', t('deviceScanner.devicesFound', { count: list.length }));
        }
      } catch (error) {
        addLog('error', t('deviceScanner.scanFailed', { error: errorText(error) }));
        setDevices([]);
        await clearSelection();
        if (!isAuto || forcePopup) {
          const popup = getErrorPopup(error);
          if (popup) showPopup?.(popup.type, popup.title, popup.message);
        }
      } finally {
        setScanning(false);
      }
    },
    [addLog, showPopup, setSelectedDevice, clearSelection, raw, errorText],
  );

  const clearDevices = useCallback(async () => {
    setDevices([]);
    await clearSelection();
  }, [clearSelection]);

  useEffect(() => flashManager.onRescan(() => void handleScanDevices(false)), [handleScanDevices]);

  return {
    devices,
    setDevices,
    selectedDevice,
    setSelectedDevice,
    scanning,
    handleScanDevices,
    clearDevices,
    isDeviceReady,
    getDeviceStatusDisplay,
  };
}

/**
 * Hot-plug handling of a page with this device list: an arrival (confirmed) scans again,
 * a departure empties the list and the selection.
 */
export function useScannerHotplug(scanner: ReturnType<typeof useDeviceScanner>, addLog: AddLog, enabled: boolean) {
  const { handleScanDevices, clearDevices } = scanner;
  const onHotplug = useCallback(
    (event: UsbHotplugEvent) => {
      if (event.event === 'arrived') {
        addLog('info', t('firmwareDownloader.log.devicePlugged'));
        void handleScanDevices(true);
      } else {
        addLog('info', t('firmwareDownloader.log.deviceUnplugged'));
        void clearDevices();
      }
    },
    [addLog, handleScanDevices, clearDevices],
  );
  useHotplugRescan(onHotplug, enabled);
}
