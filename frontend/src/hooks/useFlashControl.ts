// Flash options and the run of the image-flash page, through the one flash manager.

import { useCallback, useEffect, useState } from 'react';
import type { ScannedDevice } from '../device/deviceSession';
import { hotplugWatcher } from '../device/hotplug';
import type { ImageInfo } from '../formats';
import {
  flashManager,
  type FlashMode,
  type FlashOptions,
  type FlashProgress,
  type PostFlashAction,
} from '../flash';
import { t } from '../i18n';
import type { AppSettings } from '../shell/settings/settings';
import type { AddLog } from './logLines';
import type { ShowPopup } from './usePopupState';
import { useSubscriptions } from './useSubscriptions';

export interface FlashControlInputs {
  addLog: AddLog;
  selectedDevice: ScannedDevice | null;
  imagePath: string | null;
  imageInfo: ImageInfo | null;
  isDeviceReady: (device: ScannedDevice | null) => boolean;
  settings: AppSettings | null;
  showPopup: ShowPopup;
  releaseImage: () => Promise<void>;
}

export const preparingProgress = (stageKey: string): FlashProgress => ({
  percent: 0,
  stage: t(stageKey),
  indeterminate: false,
});

export function useFlashControl(inputs: FlashControlInputs) {
  const { addLog, selectedDevice, imagePath, imageInfo, isDeviceReady, settings, showPopup, releaseImage } = inputs;
  const [flashMode, setFlashMode] = useState<FlashMode>(settings?.defaultFlashMode ?? 'keep_data');
  const [selectedPartitions, setSelectedPartitions] = useState<string[]>([]);
  const [verifyDownload, setVerifyDownload] = useState(settings?.verifyDownload ?? true);
  const [postFlashAction, setPostFlashAction] = useState<PostFlashAction>(settings?.postFlashAction ?? 'reboot');
  const [isFlashing, setIsFlashing] = useState(false);
  const [isCancelling, setIsCancelling] = useState(false);
  const [progress, setProgress] = useState<FlashProgress | null>(null);

  useEffect(() => {
    if (!settings) return;
    setFlashMode(settings.defaultFlashMode);
    setVerifyDownload(settings.verifyDownload);
    setPostFlashAction(settings.postFlashAction);
  }, [settings]);

  useEffect(() => {
    if (selectedDevice) return;
    setProgress(null);
    setIsFlashing(false);
    setIsCancelling(false);
  }, [selectedDevice]);

  useSubscriptions(
    () => [
      flashManager.onProgress(setProgress),
      flashManager.onLog((entry) => addLog(entry.level, entry.message)),
      flashManager.onComplete((success) => {
        setIsFlashing(false);
        setIsCancelling(false);
        hotplugWatcher.resume();
        setProgress((last) =>
          success && last ? { ...last, percent: 100, stage: t('flashManager.flashComplete') } : null,
        );
      }),
      flashManager.onShowPopup(showPopup),
    ],
    [addLog, showPopup],
  );

  const handleStartFlash = useCallback(async () => {
    if (!selectedDevice) return addLog('error', t('flashManager.errors.selectDeviceFirst'));
    if (!imagePath || !imageInfo) return addLog('error', t('flashManager.errors.selectFirmwareFirst'));
    if (!isDeviceReady(selectedDevice)) return addLog('error', t('flashManager.errors.deviceNotReady'));
    await releaseImage();
    setIsFlashing(true);
    setIsCancelling(false);
    setProgress(preparingProgress('flashManager.preparingFlash'));
    hotplugWatcher.pause();
    const options: FlashOptions = {
      mode: flashMode,
      ...(flashMode === 'partition' ? { partitions: selectedPartitions } : {}),
      verifyDownload,
      postFlashAction,
    };
    try {
      await flashManager.start(selectedDevice, imagePath, options);
    } catch {
      // The flash manager has logged the failure and asked for its popup.
      setIsFlashing(false);
      setIsCancelling(false);
      hotplugWatcher.resume();
    }
  }, [
    addLog,
    selectedDevice,
    imagePath,
    imageInfo,
    isDeviceReady,
    releaseImage,
    flashMode,
    selectedPartitions,
    verifyDownload,
    postFlashAction,
  ]);

  const handleCancelFlash = useCallback(() => {
    setIsCancelling(true);
    flashManager.cancel();
  }, []);

  const handlePartitionToggle = useCallback(
    (name: string) => {
      if (selectedPartitions.includes(name)) {
        addLog('info', t('flashManager.partitionDeselected', { name }));
        setSelectedPartitions(selectedPartitions.filter((n) => n !== name));
      } else {
        addLog('info', t('flashManager.partitionSelected', { name }));
        setSelectedPartitions([...selectedPartitions, name]);
      }
    },
    [addLog, selectedPartitions],
  );

  return {
    flashMode,
    setFlashMode,
    selectedPartitions,
    setSelectedPartitions,
    verifyDownload,
    setVerifyDownload,
    postFlashAction,
    setPostFlashAction,
    isFlashing,
    setIsFlashing,
    isCancelling,
    progress,
    setProgress,
    handleStartFlash,
    handleCancelFlash,
    handlePartitionToggle,
  };
}
