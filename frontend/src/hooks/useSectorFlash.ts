// State of the sector-flash page: the image with its editable partition table, the device
// list, the table edits, the run through the flash manager and the table export.

import { useCallback, useMemo, useRef, useState } from 'react';
import { DeviceSession, type ScannedDevice } from '../device/deviceSession';
import { hotplugWatcher, type UsbHotplugEvent } from '../device/hotplug';
import {
  formatSize,
  getMbrData,
  ImagePacker,
  isSunxiMbr,
  MbrBuilder,
  SysPartitionParser,
  type ImageInfo,
  type PartitionInfo,
  type SunxiMbrInfo,
  type SysPartitionEntry,
} from '../formats';
import { flashManager, formatErrorText, type FlashOptions, type FlashProgress } from '../flash';
import { t } from '../i18n';
import { dialog, fs } from '../platform';
import type { AppSettings } from '../shell/settings/settings';
import type { AddLog } from './logLines';
import { exportMbrBytes, type MbrExportOptions } from './partitionTable';
import { isDeviceReady, selectOnNativeSide } from './useDeviceScanner';
import { useHotplugRescan } from './useHotplugRescan';
import { imageLoadFailure, useImageOpening } from './useImageLoader';
import { useSubscriptions } from './useSubscriptions';

const SYS_PARTITION_FILES = ['sys_partition.bin', 'sys_partition.fex'];

/** The loaded table together with the image it came from and the files that feed its partitions. */
export interface SectorTable {
  builder: MbrBuilder;
  imagePath: string;
  partitionConfig: SysPartitionEntry[];
}

export function useSectorImageLoader(addLog: AddLog, settings: AppSettings | null) {
  const [imageInfo, setImageInfo] = useState<ImageInfo | null>(null);
  const [table, setTable] = useState<SectorTable | null>(null);
  const [loading, setLoading] = useState(false);
  const packer = useRef<ImagePacker>(null as unknown as ImagePacker);
  packer.current ??= new ImagePacker();

  const loadImage = useCallback(
    async (path: string): Promise<boolean> => {
      setLoading(true);
      const reader = packer.current;
      try {
        if (!(await reader.loadImageFromPath(path))) {
          addLog('error', imageLoadFailure(reader));
          return false;
        }
        const info = reader.getImageInfo();
        setImageInfo(info);
        const mbr = await getMbrData(reader);
        if (!mbr || !isSunxiMbr(mbr)) {
          addLog('error', t('sectorFlash.mbrNotFound'));
          return false;
        }
        const builder = MbrBuilder.fromBuffer(mbr);
        const parser = new SysPartitionParser();
        for (const name of SYS_PARTITION_FILES) {
          const data = await reader.getFileDataByFilename(name);
          if (data) {
            parser.parseFromData(data);
            break;
          }
        }
        addLog(
          'success',
          t('sectorFlash.imageLoaded', { path, size: formatSize(info?.header.image_size ?? 0) }),
        );
        addLog('info', t('sectorFlash.mbrPartitions', { count: builder.getPartCount() }));
        setTable({ builder, imagePath: path, partitionConfig: parser.getPartitions() });
        return true;
      } catch (error) {
        addLog('error', t('sectorFlash.loadFailed', { error: formatErrorText(error) }));
        return false;
      } finally {
        setLoading(false);
      }
    },
    [addLog],
  );

  const handleOpenFile = useImageOpening(addLog, settings, loadImage);

  const reload = useCallback(async () => {
    if (table) await loadImage(table.imagePath);
  }, [table, loadImage]);

  const setPartitionConfig = useCallback(
    (change: (config: SysPartitionEntry[]) => SysPartitionEntry[]) =>
      setTable((current) => current && { ...current, partitionConfig: change(current.partitionConfig) }),
    [],
  );

  const releaseImage = useCallback(() => packer.current.freeImage(), []);

  return { imageInfo, table, loading, handleOpenFile, reload, setPartitionConfig, releaseImage };
}

export function useSectorDeviceList(addLog: AddLog) {
  const [devices, setDevices] = useState<ScannedDevice[]>([]);
  const [selectedDevice, setSelectedDevice] = useState<ScannedDevice | null>(null);
  const [scanning, setScanning] = useState(false);
  const [hotplugEnabled, setHotplugEnabled] = useState(true);
  const lock = useRef(false);

  const clearNative = () => DeviceSession.clearSelectedDevice().catch(() => {});

  const scan = useCallback(
    async (withStartLine: boolean) => {
      if (lock.current) return;
      // The scan itself may make a board re-enumerate; its events are not arrivals.
      setHotplugEnabled(false);
      lock.current = true;
      setScanning(true);
      if (withStartLine) addLog('info', t('sectorFlash.scanningDevices'));
      try {
        const list = await flashManager.scan();
        setDevices(list);
        if (list.length === 1 && isDeviceReady(list[0])) {
          if (await selectOnNativeSide(list[0])) setSelectedDevice(list[0]);
        } else if (list.length === 0) {
          setSelectedDevice(null);
          await clearNative();
        }
      } catch (error) {
        addLog('error', t('sectorFlash.scanFailed', { error: formatErrorText(error) }));
        setDevices([]);
      } finally {
        setScanning(false);
        lock.current = false;
        setHotplugEnabled(true);
      }
    },
    [addLog],
  );

  const select = useCallback(
    async (device: ScannedDevice) => {
      try {
        await selectOnNativeSide(device);
        setSelectedDevice(device);
      } catch (error) {
        addLog('error', t('sectorFlash.selectDeviceFailed', { error: formatErrorText(error) }));
      }
    },
    [addLog],
  );

  const onHotplug = useCallback(
    (event: UsbHotplugEvent) => {
      if (event.event === 'arrived') {
        addLog('info', t('sectorFlash.deviceConnected'));
        void scan(false);
      } else {
        addLog('info', t('sectorFlash.deviceDisconnected'));
        setSelectedDevice(null);
        void clearNative();
        setDevices([]);
      }
    },
    [addLog, scan],
  );
  useHotplugRescan(onHotplug, hotplugEnabled);

  return { devices, selectedDevice, scanning, scan, select };
}

/** Table edits in place on the builder; the revision makes the summary follow them. */
export function useMbrEditState(builder: MbrBuilder | null, addLog: AddLog) {
  const [revision, setRevision] = useState(0);
  const [modified, setModified] = useState<{ builder: MbrBuilder | null; value: boolean }>({ builder, value: false });
  // A new builder (load, reload) starts unmodified.
  const mbrModified = modified.builder === builder && modified.value;
  const info = useMemo<SunxiMbrInfo | null>(
    () => builder?.getMbrInfo() ?? null,
    // The builder changes in place; the revision stands for its content.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [builder, revision],
  );

  const changed = useCallback(
    (key: string, values?: Record<string, unknown>) => {
      setModified({ builder, value: true });
      setRevision((r) => r + 1);
      addLog('info', t(key, values));
    },
    [builder, addLog],
  );

  const add = useCallback(
    (partition: PartitionInfo, index?: number | null): boolean => {
      if (!builder) return false;
      try {
        if (index !== undefined && index !== null && index >= 0) builder.addPartitionAt(index, partition);
        else builder.addPartition(partition);
      } catch (error) {
        addLog('error', t('sectorFlash.addPartitionFailed', { error: formatErrorText(error) }));
        return false;
      }
      changed('sectorFlash.partitionAdded', { name: partition.name });
      return true;
    },
    [builder, addLog, changed],
  );

  // An edit the table refuses outright (one that would pack a partition past the last sector)
  // is logged with the reason; one it answers false to with the plain failure line.
  const edited = useCallback(
    (edit: () => boolean | undefined, failedKey: string): boolean => {
      try {
        if (edit()) return true;
        addLog('error', t(failedKey));
      } catch (error) {
        addLog('error', `${t(failedKey)}: ${formatErrorText(error)}`);
      }
      return false;
    },
    [addLog],
  );

  const update = useCallback(
    (index: number, partition: PartitionInfo) => {
      if (edited(() => builder?.updatePartition(index, partition), 'sectorFlash.updatePartitionFailed')) {
        changed('sectorFlash.partitionUpdated', { name: partition.name });
      }
    },
    [builder, edited, changed],
  );

  const remove = useCallback(
    (index: number) => {
      const name = builder?.getPartitionInfo(index)?.name || `#${index}`;
      if (edited(() => builder?.removePartition(index), 'sectorFlash.deletePartitionFailed')) {
        changed('sectorFlash.partitionDeleted', { name });
      }
    },
    [builder, edited, changed],
  );

  const move = useCallback(
    (from: number, to: number) => {
      if (edited(() => builder?.movePartition(from, to), 'sectorFlash.movePartitionFailed')) {
        changed('sectorFlash.partitionMoved', { from, to });
      }
    },
    [builder, edited, changed],
  );

  const clearAll = useCallback(() => {
    if (!builder) return;
    builder.clearPartitions();
    changed('sectorFlash.allPartitionsCleared');
  }, [builder, changed]);

  return { info, mbrModified, add, update, remove, move, clearAll };
}

export interface SectorFlashInputs {
  addLog: AddLog;
  table: SectorTable | null;
  selectedDevice: ScannedDevice | null;
  releaseImage: () => Promise<void>;
}

export type SectorProgress = Omit<FlashProgress, 'indeterminate'> & { indeterminate?: boolean };

const IDLE_PROGRESS: SectorProgress = { percent: 0, stage: '' };

export function useSectorFlashControl({ addLog, table, selectedDevice, releaseImage }: SectorFlashInputs) {
  const [isFlashing, setIsFlashing] = useState(false);
  const [progress, setProgress] = useState<SectorProgress>(IDLE_PROGRESS);

  useSubscriptions(
    () => [
      flashManager.onProgress((p) =>
        setProgress({
          percent: Math.round(p.percent),
          stage: p.stage,
          currentPartition: p.currentPartition,
          completedPartitions: p.completedPartitions,
          partitionPercent: p.partitionPercent,
          indeterminate: p.indeterminate,
        }),
      ),
      flashManager.onLog((entry) => addLog(entry.level, entry.message)),
      flashManager.onComplete((success) => {
        setIsFlashing(false);
        hotplugWatcher.resume();
        setProgress(success ? { percent: 100, stage: t('sectorFlash.flashComplete') } : IDLE_PROGRESS);
      }),
    ],
    [addLog],
  );

  const startFlash = useCallback(async () => {
    if (!table || !selectedDevice) return addLog('error', t('sectorFlash.noDeviceOrImage'));
    await releaseImage();
    setIsFlashing(true);
    setProgress({ percent: 0, stage: t('sectorFlash.preparingFlash') });
    hotplugWatcher.pause();
    const options: FlashOptions = {
      mode: 'full_erase',
      verifyDownload: true,
      postFlashAction: 'reboot',
      mbrData: table.builder.serializeWithCopies(),
      partitionConfig: table.partitionConfig,
    };
    try {
      await flashManager.start(selectedDevice, table.imagePath, options);
    } catch (error) {
      addLog('error', t('sectorFlash.flashFailed', { error: formatErrorText(error) }));
      setIsFlashing(false);
      hotplugWatcher.resume();
    }
  }, [addLog, table, selectedDevice, releaseImage]);

  return { isFlashing, progress, startFlash };
}

export const DEFAULT_EXPORT_OPTIONS: MbrExportOptions = { format: 'binary', includePartitions: false, includeCopies: true };

export async function exportMbr(builder: MbrBuilder, options: MbrExportOptions, addLog: AddLog): Promise<void> {
  try {
    const extension = options.format === 'json' ? 'json' : 'bin';
    const path = await dialog.save({
      defaultPath: `mbr.${extension}`,
      filters: [{ name: 'MBR Files', extensions: [extension, 'mbr'] }],
    });
    if (!path) return;
    await fs.writeFile(path, exportMbrBytes(builder, options));
    addLog('success', t('sectorFlash.exportSuccess', { path }));
  } catch (error) {
    addLog('error', t('sectorFlash.exportFailed', { error: formatErrorText(error) }));
  }
}
