// The image-flash page: choose an image, a board and a mode, then watch the flash manager's run.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LogList } from '../components/flash/LogList';
import { ProgressDisplay } from '../components/flash/ProgressDisplay';
import { formatClockTime, formatSize, SysConfigParser } from '../formats';
import { POST_FLASH_ACTION_OPTIONS, type FlashMode, type PostFlashAction } from '../flash';
import { fileNameOf, flashModeLabel, useLogs } from '../hooks/logLines';
import { useDeviceScanner, useScannerHotplug } from '../hooks/useDeviceScanner';
import { useFlashControl } from '../hooks/useFlashControl';
import { useImageLoader } from '../hooks/useImageLoader';
import { LAYOUT_METRICS, useAutoMaxHeight, useWindowSize } from '../hooks/useLayout';
import { usePopupState } from '../hooks/usePopupState';
import { usePageSettings } from '../hooks/useSettings';
import { PageContainer } from '../shell/PageContainer';
import { Popup } from '../shell/Popup';

export const FLASH_MODES: FlashMode[] = ['bootloader', 'partition', 'keep_data', 'partition_erase', 'full_erase', 'erase_only'];

export function FirmwareFlashPage() {
  const { t } = useTranslation();
  const { logs, addLog } = useLogs();
  const settings = usePageSettings();
  const { popup, showPopup, hidePopup } = usePopupState();
  const scanner = useDeviceScanner({ addLog, showPopup });
  const image = useImageLoader(addLog, settings);
  const control = useFlashControl({
    addLog,
    selectedDevice: scanner.selectedDevice,
    imagePath: image.imagePath,
    imageInfo: image.imageInfo,
    isDeviceReady: scanner.isDeviceReady,
    settings,
    showPopup,
    releaseImage: image.releaseImage,
  });
  useScannerHotplug(scanner, addLog, settings?.autoScanDevices ?? true);

  const { isFlashing, isCancelling, progress } = control;
  const selected = scanner.selectedDevice;
  const canStart = !!selected && !!image.imagePath && scanner.isDeviceReady(selected);

  return (
    <PageContainer title={t('firmwareDownloader.title')} description={t('firmwareDownloader.description')}>
      <div className="firmware-downloader">
        <div className="fd-row">
          <FirmwarePanel image={image} isFlashing={isFlashing} />
          <div className="fd-section fd-section-device">
            <div className="fd-section-header">
              <div className="fd-section-header-title">
                <h3>{t('firmwareDownloader.deviceList.title')}</h3>
                {scanner.devices.length > 1 && !selected && !isFlashing && (
                  <span className="fd-device-hint-inline">{t('firmwareDownloader.deviceList.selectDevice')}</span>
                )}
              </div>
              <button
                type="button"
                className="fd-button fd-button-secondary"
                disabled={scanner.scanning || isFlashing}
                onClick={() => void scanner.handleScanDevices(false, true)}
              >
                {scanner.scanning ? t('common.scanning') : t('common.refresh')}
              </button>
            </div>
            <div className="fd-device-list">
              {scanner.devices.length === 0 ? (
                <div className="fd-empty-state">{t('firmwareDownloader.deviceList.noDevice')}</div>
              ) : (
                scanner.devices.map((device) => {
                  const isSelected = device.id === selected?.id;
                  const ready = scanner.isDeviceReady(device);
                  const classes = ['fd-device-item', isSelected && 'selected', isFlashing && !isSelected && 'disabled'];
                  return (
                    <div
                      key={device.id}
                      className={classes.filter(Boolean).join(' ')}
                      onClick={() => !isFlashing && void scanner.setSelectedDevice(device)}
                    >
                      <span className="fd-device-name">{device.name}</span>
                      <span className="fd-device-type">{device.modeStr}</span>
                      <span className={`fd-device-status ${ready ? 'status-ready' : 'status-disconnected'}`}>
                        {isSelected && isFlashing
                          ? t('firmwareDownloader.deviceList.flashing')
                          : scanner.getDeviceStatusDisplay(device)}
                      </span>
                    </div>
                  );
                })
              )}
            </div>
          </div>
        </div>
        <div className="fd-row fd-row-main">
          <FlashConfigPanel image={image} control={control} />
          <div className="fd-right-column">
            <div className="fd-row fd-row-top">
              <div className="fd-section fd-section-options">
                <div className="fd-section-header">
                  <h3>{t('firmwareDownloader.flashControl.optionsTitle')}</h3>
                </div>
                <div className="fd-checkbox-group">
                  <label>
                    <input
                      type="checkbox"
                      className="fd-verify-checkbox"
                      checked={control.verifyDownload}
                      disabled={isFlashing}
                      onChange={(e) => control.setVerifyDownload(e.target.checked)}
                    />
                    {t('firmwareDownloader.flashControl.verifyDownload')}
                  </label>
                  <label>
                    {t('firmwareDownloader.flashControl.postFlashAction')}
                    <select
                      className="fd-select fd-post-action-select"
                      value={control.postFlashAction}
                      disabled={isFlashing}
                      onChange={(e) => control.setPostFlashAction(e.target.value as PostFlashAction)}
                    >
                      {POST_FLASH_ACTION_OPTIONS.map((option) => (
                        <option key={option.value} value={option.value}>
                          {t(option.label)}
                        </option>
                      ))}
                    </select>
                  </label>
                </div>
              </div>
              <div className="fd-section fd-section-action">
                <div className="fd-section-header">
                  <h3>{t('firmwareDownloader.flashControl.controlTitle')}</h3>
                </div>
                <ProgressDisplay
                  prefix="fd"
                  progress={progress}
                  cancelling={isCancelling}
                  idleText={t('firmwareDownloader.flashControl.waiting')}
                  cancellingText={t('firmwareDownloader.flashControl.cancelling')}
                />
                {isCancelling ? (
                  <button type="button" className="fd-button fd-button-large fd-button-warning" disabled>
                    {t('firmwareDownloader.flashControl.cancellingFlash')}
                  </button>
                ) : isFlashing ? (
                  <button type="button" className="fd-button fd-button-large fd-button-danger" onClick={control.handleCancelFlash}>
                    {t('firmwareDownloader.flashControl.cancelFlash')}
                  </button>
                ) : (
                  <button
                    type="button"
                    className="fd-button fd-button-large fd-button-success"
                    disabled={!canStart}
                    onClick={() => void control.handleStartFlash()}
                  >
                    {t('firmwareDownloader.flashControl.startFlash')}
                  </button>
                )}
              </div>
            </div>
            <LogPanel logs={logs} />
          </div>
        </div>
        <Popup visible={popup.visible} type={popup.type} title={popup.title} message={popup.message} onClose={hidePopup} />
      </div>
    </PageContainer>
  );
}

type ImageState = ReturnType<typeof useImageLoader>;
type ControlState = ReturnType<typeof useFlashControl>;

function FirmwarePanel({ image, isFlashing }: { image: ImageState; isFlashing: boolean }) {
  const { t } = useTranslation();
  const config = image.sysConfig;
  const pin = SysConfigParser.getGpioString;
  const secure = image.secure;
  const info = (label: string, value: string | number | null | undefined) => (
    <>
      <span className="fd-info-label">{t(label)}</span>
      <span className="fd-info-value">{value ?? '-'}</span>
    </>
  );
  return (
    <div className="fd-section fd-section-firmware">
      <div className="fd-section-header">
        <h3>{t('firmwareDownloader.firmwareInfo.title')}</h3>
        <div className="fd-section-header-actions">
          {image.imagePath && <span className="fd-firmware-filename">{fileNameOf(image.imagePath)}</span>}
          <button
            type="button"
            className="fd-button fd-button-primary"
            disabled={image.loading || isFlashing}
            onClick={() => void image.handleOpenFile()}
          >
            {image.loading ? t('common.loading') : t('firmwareDownloader.firmwareInfo.selectFirmware')}
          </button>
        </div>
      </div>
      <div className="fd-info-card">
        <div className="fd-info-row fd-info-row-path">
          <span className="fd-info-label">{t('firmwareDownloader.firmwareInfo.filePath')}</span>
          <span className="fd-info-value fd-info-value-scrollable">{image.imagePath ?? t('common.notSelected')}</span>
        </div>
        <div className="fd-info-row">
          {info('firmwareDownloader.firmwareInfo.imageSize', image.imageInfo && formatSize(image.imageInfo.header.image_size))}
          {info('firmwareDownloader.firmwareInfo.storageType', config && SysConfigParser.getStorageType(config))}
          {info(
            'firmwareDownloader.firmwareInfo.debugPrint',
            config && t(config.debug_mode > 0 ? 'firmwareDownloader.firmwareInfo.debugOn' : 'firmwareDownloader.firmwareInfo.debugOff'),
          )}
          {info(
            'firmwareDownloader.firmwareInfo.secureFirmware',
            secure === null ? null : t(secure ? 'firmwareDownloader.firmwareInfo.secureOn' : 'firmwareDownloader.firmwareInfo.secureOff'),
          )}
        </div>
        <div className="fd-info-row">
          {info('firmwareDownloader.firmwareInfo.uartPort', config && `${pin(config.uart_para.uart_debug_tx)}|${pin(config.uart_para.uart_debug_rx)}`)}
          {info('firmwareDownloader.firmwareInfo.uartBaudRate', config?.uart_para.uart_baud_rate)}
          {info('firmwareDownloader.firmwareInfo.twiPort', config?.twi_para.twi_port)}
          {info('firmwareDownloader.firmwareInfo.twi', config && `${pin(config.twi_para.twi_scl)}|${pin(config.twi_para.twi_sda)}`)}
        </div>
      </div>
    </div>
  );
}

function FlashConfigPanel({ image, control }: { image: ImageState; control: ControlState }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const maxHeight = useAutoMaxHeight(panel, LAYOUT_METRICS.BASE_MIN_HEIGHT, LAYOUT_METRICS.PARTITION_FIXED_HEIGHT);
  const { windowHeight, windowWidth } = useWindowSize();
  const [padRight, setPadRight] = useState(0);
  const { flashMode, isFlashing, progress, selectedPartitions } = control;
  const entries = image.partitions.filter((entry) => entry.downloadfile !== '');
  const current = isFlashing ? progress?.currentPartition : undefined;

  useLayoutEffect(() => {
    const el = list.current;
    if (el) setPadRight(el.scrollHeight > el.clientHeight ? 8 : 0);
  }, [entries.length, maxHeight, windowHeight, windowWidth, flashMode]);

  useEffect(() => {
    if (!current) return;
    const item = list.current?.querySelector(`[data-partition="${CSS.escape(current)}"]`);
    item?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
  }, [current]);

  // The last partition stays the current one after it is written; from then on it reads
  // "Completed" rather than following the run's own figure down from its 100 %.
  const sizeCell = (name: string, sectors: number | string) => {
    if (progress?.completedPartitions?.includes(name)) {
      return <span className="fd-partition-size fd-partition-size-completed">{t('firmwareDownloader.flashConfig.completed')}</span>;
    }
    if (isFlashing && name === progress?.currentPartition) {
      const percent = progress.partitionPercent ?? progress.percent;
      return <span className="fd-partition-size fd-partition-size-progress">{percent.toFixed(1)}%</span>;
    }
    return <span className="fd-partition-size">{formatSize(Number(sectors) * 512)}</span>;
  };

  return (
    <div className="fd-section fd-section-config" ref={panel}>
      <div className="fd-section-header">
        <h3>{t('firmwareDownloader.flashConfig.title')}</h3>
      </div>
      <div className="fd-form-group fd-func-select-item">
        <select
          className="fd-select fd-mode-select"
          value={flashMode}
          disabled={isFlashing || image.loading}
          onChange={(e) => control.setFlashMode(e.target.value as FlashMode)}
        >
          {FLASH_MODES.map((mode) => (
            <option key={mode} value={mode}>
              {flashModeLabel(mode)}
            </option>
          ))}
        </select>
      </div>
      {flashMode !== 'erase_only' && (
        <div className="fd-partition-selector">
          <h4>
            {flashMode === 'partition'
              ? t('firmwareDownloader.flashConfig.selectPartitions')
              : t('firmwareDownloader.flashConfig.partitionsToFlash')}
          </h4>
          <div className="fd-partition-list" ref={list} style={{ maxHeight, paddingRight: padRight }}>
            {entries.length === 0 ? (
              <div className="fd-empty-state fd-empty-state-small">{t('firmwareDownloader.flashConfig.noFirmware')}</div>
            ) : (
              entries.map((entry) => {
                const classes = [
                  'fd-partition-item',
                  flashMode === 'partition' && selectedPartitions.includes(entry.name) && 'fd-partition-selected',
                  current === entry.name && 'fd-partition-current',
                ];
                return (
                  <div
                    key={entry.name}
                    data-partition={entry.name}
                    className={classes.filter(Boolean).join(' ')}
                    onClick={() => flashMode === 'partition' && !isFlashing && control.handlePartitionToggle(entry.name)}
                  >
                    <div className="fd-partition-item-readonly">
                      <span className="fd-partition-name">{entry.name}</span>
                      {sizeCell(entry.name, entry.size)}
                    </div>
                  </div>
                );
              })
            )}
          </div>
        </div>
      )}
    </div>
  );
}

function LogPanel({ logs }: { logs: ReturnType<typeof useLogs>['logs'] }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const height = useAutoMaxHeight(panel, 120, 0);
  const style = useMemo(() => ({ minHeight: height, maxHeight: height }), [height]);
  return (
    <div className="fd-section fd-section-log" ref={panel}>
      <div className="fd-section-header">
        <h3>{t('firmwareDownloader.flashLog.title')}</h3>
      </div>
      <LogList
        logs={logs}
        className="fd-log-container"
        emptyClassName="fd-empty-state"
        clock={formatClockTime}
        style={style}
      />
    </div>
  );
}
