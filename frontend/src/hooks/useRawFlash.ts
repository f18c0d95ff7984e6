// State of the raw-flash page: the boot image, the generic image, the logic offset and the run.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { ScannedDevice } from '../device/deviceSession';
import { errorText } from '../device/efexError';
import { hotplugWatcher } from '../device/hotplug';
import { errorMessage, formatSize, hasImageItem, ImagePacker, type FlashMap, type ImageInfo } from '../formats';
import { t } from '../i18n';
import { fs } from '../platform';
import type { AddLog } from './logLines';
import { isDeviceReady } from './useDeviceScanner';
import { imageLoadFailure, openFileWith } from './useImageLoader';
import type { ShowPopup } from './usePopupState';
import {
  applyFlashMap,
  DEFAULT_LOGIC_OFFSETS,
  detectDiskLayout,
  findFlashMap,
  flashMapOffset,
  INITIAL_LOGIC_OFFSET,
  runRawFlash,
  type DiskInfo,
  type LogicOffsetConfig,
  type RawProgress,
  type StorageKind,
} from './rawFlash';

export function useBootImageLoader(addLog: AddLog) {
  const [bootImagePath, setBootImagePath] = useState<string | null>(null);
  const [bootImageInfo, setBootImageInfo] = useState<ImageInfo | null>(null);
  const [loading, setLoading] = useState(false);
  const packer = useRef<ImagePacker>(null as unknown as ImagePacker);
  packer.current ??= new ImagePacker();

  const load = useCallback(
    async (path: string) => {
      setLoading(true);
      setBootImageInfo(null);
      const reader = packer.current;
      try {
        if (!(await reader.loadImageFromPath(path))) return addLog('error', imageLoadFailure(reader));
        setBootImageInfo(reader.getImageInfo());
        setBootImagePath(path);
        if (await hasImageItem(reader, 'fes')) addLog('success', t('genericFlash.bootImage.hasFes'));
        else addLog('warn', t('flashManager.felHandler.fesNotFound'));
        addLog('success', t('genericFlash.bootImage.loaded'));
      } catch (error) {
        addLog('error', t('imageLoader.fileLoadFailed', { error: errorText(error) }));
      } finally {
        setLoading(false);
      }
    },
    [addLog],
  );

  const open = useCallback(() => openFileWith(addLog, load), [addLog, load]);
  return { bootImagePath, bootImageInfo, loading, packer: packer.current, open, load };
}

export interface GenericImageInfo {
  size: number;
  lastModified?: number;
  diskInfo: DiskInfo;
}

export function useGenericImageLoader(addLog: AddLog) {
  const [genericImagePath, setGenericImagePath] = useState<string | null>(null);
  const [genericImageInfo, setGenericImageInfo] = useState<GenericImageInfo | null>(null);
  const [loading, setLoading] = useState(false);

  const load = useCallback(
    async (path: string) => {
      setLoading(true);
      setGenericImageInfo(null);
      try {
        const stat = await fs.stat(path);
        addLog('info', t('genericFlash.parsingDisk'));
        const diskInfo = await detectDiskLayout(path, 512);
        const count = diskInfo.partitions.length;
        setGenericImageInfo({ size: stat.size, lastModified: stat.mtime?.getTime(), diskInfo });
        if (diskInfo.type === 'gpt') addLog('success', t('genericFlash.gptParsed', { count }));
        else if (diskInfo.type === 'mbr') addLog('success', t('genericFlash.mbrParsed', { count }));
        else addLog('info', t('genericFlash.rawImageDetected'));
        setGenericImagePath(path);
        addLog('success', t('genericFlash.genericImage.loaded', { path, size: formatSize(stat.size) }));
      } catch (error) {
        addLog('error', t('imageLoader.fileLoadFailed', { error: errorText(error) }));
      } finally {
        setLoading(false);
      }
    },
    [addLog],
  );

  const open = useCallback(() => openFileWith(addLog, load), [addLog, load]);
  return { genericImagePath, genericImageInfo, loading, open, load };
}

export function useLogicOffset(addLog: AddLog, bootInfo: ImageInfo | null, bootReader: ImagePacker) {
  const [config, setConfig] = useState<LogicOffsetConfig>(INITIAL_LOGIC_OFFSET);
  const [flashMap, setFlashMap] = useState<FlashMap | null>(null);
  const [loading, setLoading] = useState(false);
  const examined = useRef<{ info: ImageInfo; found: boolean } | null>(null);

  const detect = useCallback(async (): Promise<boolean> => {
    if (!bootInfo) return false;
    if (examined.current?.info === bootInfo && examined.current.found) return true;
    setLoading(true);
    examined.current = { info: bootInfo, found: false };
    try {
      const found = await findFlashMap(bootReader);
      if (!found) {
        addLog('warn', t('genericFlash.logicOffset.autoDetectFailed'));
        return false;
      }
      examined.current.found = true;
      setFlashMap(found.map);
      const storage = config.storageType;
      setConfig((current) => applyFlashMap(current, found.map, current.storageType));
      if (flashMapOffset(found.map, storage) !== null) {
        addLog('success', t(found.from === 'dtb' ? 'genericFlash.logicOffset.bootDtbSuccess' : 'genericFlash.logicOffset.ubootDtbSuccess'));
      } else {
        addLog('warn', t('genericFlash.logicOffset.noOffsetForStorage', { type: storage, default: DEFAULT_LOGIC_OFFSETS[storage] }));
      }
      return true;
    } catch (error) {
      addLog('error', t('genericFlash.logicOffset.detectFailed', { error: errorMessage(error) }));
      return false;
    } finally {
      setLoading(false);
    }
  }, [addLog, bootInfo, bootReader, config.storageType]);

  // A new boot image is examined; without one the defaults come back.
  useEffect(() => {
    if (bootInfo) void detect();
    else {
      setConfig(INITIAL_LOGIC_OFFSET);
      setFlashMap(null);
      examined.current = null;
    }
    // Only a change of the boot image starts a detection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bootInfo]);

  const setStorageType = useCallback(
    (storageType: StorageKind) => setConfig((current) => applyFlashMap(current, flashMap, storageType)),
    [flashMap],
  );

  const setManualOffset = useCallback((logicOffset: number) => {
    setConfig((current) => ({ ...current, source: 'manual', logicOffset }));
  }, []);

  return { config, flashMap, loading, detect, setStorageType, setManualOffset };
}

export interface RawFlashInputs {
  addLog: AddLog;
  showPopup: ShowPopup;
  selectedDevice: ScannedDevice | null;
  bootImagePath: string | null;
  bootReader: ImagePacker;
  genericImagePath: string | null;
  genericSize: number | undefined;
  logicOffset: number;
}

export function useRawFlashControl(inputs: RawFlashInputs) {
  const { addLog, showPopup, selectedDevice, bootImagePath, bootReader, genericImagePath, genericSize, logicOffset } = inputs;
  const [isFlashing, setIsFlashing] = useState(false);
  const [isCancelling, setIsCancelling] = useState(false);
  const [progress, setProgress] = useState<RawProgress | null>(null);
  const cancelRequested = useRef(false);

  useEffect(() => {
    if (selectedDevice) return;
    setProgress(null);
    setIsFlashing(false);
    setIsCancelling(false);
  }, [selectedDevice]);

  const start = useCallback(async () => {
    if (!selectedDevice) return addLog('error', t('flashManager.errors.selectDeviceFirst'));
    if (!bootImagePath) return addLog('error', t('genericFlash.errors.selectBootImage'));
    if (!genericImagePath) return addLog('error', t('genericFlash.errors.selectGenericImage'));
    if (!genericSize) return addLog('error', t('genericFlash.errors.genericImageNotLoaded'));
    if (!isDeviceReady(selectedDevice)) return addLog('error', t('flashManager.errors.deviceNotReady'));
    setIsFlashing(true);
    setIsCancelling(false);
    cancelRequested.current = false;
    setProgress({ percent: 0, stage: t('flashManager.preparingFlash') });
    // The run makes the board leave and come back; those are not the user's plugging.
    hotplugWatcher.pause();
    try {
      await runRawFlash({
        bootImage: bootReader,
        genericImagePath,
        genericSize,
        logicOffset,
        onProgress: setProgress,
        onLog: addLog,
        isCancelRequested: () => cancelRequested.current,
      });
      showPopup('success', t('genericFlash.flashCompleteTitle'), t('genericFlash.flashCompleteMessage', { path: genericImagePath }));
    } catch (error) {
      if (cancelRequested.current) {
        addLog('warn', t('flashManager.flashCancelled'));
      } else {
        addLog('error', t('flashManager.flashFailed', { error: errorText(error) }));
        showPopup('error', t('flashManager.flashFailedTitle'), errorText(error));
      }
    } finally {
      setIsFlashing(false);
      setIsCancelling(false);
      cancelRequested.current = false;
      hotplugWatcher.resume();
    }
  }, [addLog, showPopup, selectedDevice, bootImagePath, bootReader, genericImagePath, genericSize, logicOffset]);

  const cancel = useCallback(() => {
    setIsCancelling(true);
    cancelRequested.current = true;
    addLog('warn', t('flashManager.cancellingFlash'));
  }, [addLog]);

  return { isFlashing, isCancelling, progress, start, cancel };
}
