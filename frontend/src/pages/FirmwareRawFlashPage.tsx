// The raw-flash page: write a whole-disk image to the start of the board's storage, using a
// firmware image only to bring the board into the flashing service.

import { useTranslation } from 'react-i18next';
import { LogList } from '../components/flash/LogList';
import { ProgressDisplay } from '../components/flash/ProgressDisplay';
import { FileChooser, InfoRow, Section, SidebarDeviceList } from '../components/flash/SidebarParts';
import { formatClockTime24, formatSize } from '../formats';
import { useLogs } from '../hooks/logLines';
import { flashMapOffset, parseTypedOffset, type GptInfo, type GptPartition, type MbrPartition, type StorageKind } from '../hooks/rawFlash';
import { useDeviceScanner, useScannerHotplug } from '../hooks/useDeviceScanner';
import { usePopupState } from '../hooks/usePopupState';
import { useBootImageLoader, useGenericImageLoader, useLogicOffset, useRawFlashControl, type GenericImageInfo } from '../hooks/useRawFlash';
import { usePageSettings } from '../hooks/useSettings';
import { PageContainer } from '../shell/PageContainer';
import { Popup } from '../shell/Popup';

export function FirmwareRawFlashPage() {
  const { t } = useTranslation();
  const { logs, addLog } = useLogs();
  const settings = usePageSettings();
  const { popup, showPopup, hidePopup } = usePopupState('info');
  const scanner = useDeviceScanner({ addLog, showPopup, variant: 'raw' });
  const boot = useBootImageLoader(addLog);
  const generic = useGenericImageLoader(addLog);
  const offset = useLogicOffset(addLog, boot.bootImageInfo, boot.packer);
  const control = useRawFlashControl({
    addLog,
    showPopup,
    selectedDevice: scanner.selectedDevice,
    bootImagePath: boot.bootImagePath,
    bootReader: boot.packer,
    genericImagePath: generic.genericImagePath,
    genericSize: generic.genericImageInfo?.size,
    logicOffset: offset.config.logicOffset,
  });
  useScannerHotplug(scanner, addLog, settings?.autoScanDevices ?? true);

  const { isFlashing, isCancelling, progress } = control;
  const loadingAny = boot.loading || generic.loading;
  const fileDisabled = loadingAny || isFlashing;
  const mapOffset = flashMapOffset(offset.flashMap, offset.config.storageType);

  return (
    <PageContainer title={t('tools.firmwareRawFlash.name')} description={t('tools.firmwareRawFlash.description')}>
      <div className="gf-gui">
        <div className="gf-sidebar">
          <Section prefix="gf" title={t('genericFlash.deviceList.title')}>
            <SidebarDeviceList
              prefix="gf"
              devices={scanner.devices}
              selectedDevice={scanner.selectedDevice}
              scanning={scanner.scanning}
              isFlashing={isFlashing}
              emptyText={t('genericFlash.deviceList.noDevice')}
              onRefresh={() => void scanner.handleScanDevices(false, true)}
              onSelect={(device) => void scanner.setSelectedDevice(device)}
            />
          </Section>
          <Section prefix="gf" title={t('genericFlash.bootImage.title')}>
            <FileChooser prefix="gf" path={boot.bootImagePath} disabled={fileDisabled} onBrowse={() => void boot.open()}>
              <InfoRow
                prefix="gf"
                label={t('firmwareDownloader.firmwareInfo.imageSize')}
                value={boot.bootImageInfo ? formatSize(boot.bootImageInfo.header.image_size) : '-'}
              />
            </FileChooser>
          </Section>
          <Section prefix="gf" title={t('genericFlash.genericImage.title')}>
            <FileChooser prefix="gf" path={generic.genericImagePath} disabled={fileDisabled} onBrowse={() => void generic.open()}>
              <InfoRow
                prefix="gf"
                label={t('firmwareDownloader.firmwareInfo.imageSize')}
                value={generic.genericImageInfo ? formatSize(generic.genericImageInfo.size) : '-'}
              />
            </FileChooser>
          </Section>
          <Section prefix="gf" title={t('genericFlash.logicOffset.title')} bodyClass="gf-section-body gf-section-body-fix-size">
            <div className="gf-form-group">
              <label>{t('genericFlash.logicOffset.storageType')}</label>
              <select
                className="gf-select gf-storage-select"
                value={offset.config.storageType}
                disabled={isFlashing || offset.loading}
                onChange={(e) => offset.setStorageType(e.target.value as StorageKind)}
              >
                <option value="sdmmc">{t('genericFlash.logicOffset.sdmmc')}</option>
                <option value="nor">{t('genericFlash.logicOffset.nor')}</option>
              </select>
            </div>
            {mapOffset !== null ? (
              <>
                <InfoRow prefix="gf" label={t('genericFlash.logicOffset.offset')} value={<span className="gf-offset-value">{offset.config.logicOffset}</span>} />
                <InfoRow
                  prefix="gf"
                  label={t('genericFlash.logicOffset.source')}
                  value={t(offset.config.source === 'boot_dtb' ? 'genericFlash.logicOffset.bootDtb' : 'genericFlash.logicOffset.manual')}
                />
              </>
            ) : (
              <div className="gf-form-group">
                <label>{t('genericFlash.logicOffset.offset')}</label>
                <input
                  className="gf-offset-input"
                  type="text"
                  value={String(offset.config.logicOffset)}
                  disabled={isFlashing || offset.loading}
                  onChange={(e) => {
                    const typed = parseTypedOffset(e.target.value);
                    if (typed !== null) offset.setManualOffset(typed);
                  }}
                />
              </div>
            )}
          </Section>
          <Section prefix="gf" title={t('genericFlash.flashControl.title')}>
            <ProgressDisplay prefix="gf" progress={progress} idleText={t('genericFlash.flashControl.waiting')}>
              {progress?.currentPartition && (
                <div className="gf-progress-partition">
                  {t('genericFlash.flashControl.currentPartition', { name: progress.currentPartition })}
                </div>
              )}
            </ProgressDisplay>
            {isFlashing ? (
              <button type="button" className="gf-btn gf-btn-danger gf-btn-block gf-cancel-btn" disabled={isCancelling} onClick={control.cancel}>
                {isCancelling ? t('genericFlash.flashControl.cancelling') : t('genericFlash.flashControl.cancel')}
              </button>
            ) : (
              <button
                type="button"
                className="gf-btn gf-btn-success gf-btn-block gf-start-btn"
                disabled={!scanner.selectedDevice || !boot.bootImagePath || !generic.genericImagePath}
                onClick={() => void control.start()}
              >
                {t('genericFlash.flashControl.startFlash')}
              </button>
            )}
          </Section>
        </div>
        <div className="gf-main">
          <div className="gf-image-info-container">
            <div className="gf-section-header">
              <h3>{t('genericFlash.imageInfo.title')}</h3>
            </div>
            <div className="gf-image-info-scroll">
              {generic.genericImageInfo ? (
                <GenericImageDetails info={generic.genericImageInfo} />
              ) : (
                <div className="gf-empty-info">{t('genericFlash.imageInfo.noImage')}</div>
              )}
            </div>
          </div>
          <div className="gf-log-container">
            <div className="gf-section-header">
              <h3>{t('genericFlash.flashControl.logTitle')}</h3>
            </div>
            <LogList logs={logs} className="gf-log" emptyClassName="gf-empty" entryPrefix="gf" clock={formatClockTime24} />
          </div>
        </div>
        <Popup visible={popup.visible} type={popup.type} title={popup.title} message={popup.message} onClose={hidePopup} />
      </div>
    </PageContainer>
  );
}

function GenericImageDetails({ info }: { info: GenericImageInfo }) {
  const { t } = useTranslation();
  const { diskInfo } = info;
  const item = (label: string, value: React.ReactNode, mono = false) => (
    <div className="gf-info-item">
      <span className="gf-info-label">{t(label)}</span>
      <span className={mono ? 'gf-info-value gf-mono' : 'gf-info-value'}>{value}</span>
    </div>
  );
  const typeKey = { gpt: 'genericFlash.imageInfo.gptImage', mbr: 'genericFlash.imageInfo.mbrImage', raw: 'genericFlash.imageInfo.rawImage' }[diskInfo.type];
  return (
    <div className="gf-info-content">
      <div className="gf-info-grid">
        {item('genericFlash.imageInfo.size', formatSize(info.size))}
        {item('genericFlash.imageInfo.sectors', Math.ceil(info.size / 512))}
        {item('genericFlash.imageInfo.type', <span className="gf-image-type">{t(typeKey)}</span>)}
        {item('genericFlash.imageInfo.writeAddress', '0x00000000', true)}
      </div>
      <div className="gf-disk-info">
        {diskInfo.type === 'gpt' && diskInfo.gpt_info && <GptSummary info={diskInfo.gpt_info} />}
        {diskInfo.type === 'mbr' && diskInfo.mbr_info && (
          <>
            {item('genericFlash.imageInfo.diskSignature', `0x${(diskInfo.mbr_info.disk_signature >>> 0).toString(16).toUpperCase().padStart(8, '0')}`, true)}
            {item('genericFlash.imageInfo.partitionCount', diskInfo.mbr_info.partition_count)}
          </>
        )}
      </div>
      {diskInfo.partitions.length > 0 && (
        <div className="gf-partition-section">
          <h4>{t(diskInfo.type === 'gpt' ? 'genericFlash.partitionTable.gptTitle' : 'genericFlash.partitionTable.mbrTitle')}</h4>
          {diskInfo.type === 'gpt' ? (
            <table className="gf-partition-table">
              <thead>
                <tr>
                  <th>{t('genericFlash.partitionTable.name')}</th>
                  <th>{t('genericFlash.partitionTable.startLba')}</th>
                  <th>{t('genericFlash.partitionTable.size')}</th>
                  <th>{t('genericFlash.partitionTable.typeGuid')}</th>
                </tr>
              </thead>
              <tbody>
                {(diskInfo.partitions as GptPartition[]).map((p, i) => (
                  <tr key={i}>
                    <td>{p.name || `Partition ${i}`}</td>
                    <td>{p.start_lba}</td>
                    <td>{formatSize(p.size)}</td>
                    <td className="gf-mono">{p.partition_type_guid}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <table className="gf-partition-table mbr-table">
              <thead>
                <tr>
                  <th>{t('genericFlash.partitionTable.index')}</th>
                  <th>{t('genericFlash.partitionTable.startLba')}</th>
                  <th>{t('genericFlash.partitionTable.size')}</th>
                  <th>{t('genericFlash.partitionTable.typeName')}</th>
                  <th>{t('genericFlash.partitionTable.bootable')}</th>
                </tr>
              </thead>
              <tbody>
                {(diskInfo.partitions as MbrPartition[]).map((p) => (
                  <tr key={p.index}>
                    <td>{p.index}</td>
                    <td>{p.start_lba}</td>
                    <td>{formatSize(p.size)}</td>
                    <td>{p.partition_type_name}</td>
                    <td>{p.bootable ? '✓' : '-'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
    </div>
  );
}

function GptSummary({ info }: { info: GptInfo }) {
  const { t } = useTranslation();
  return (
    <>
      <div className="gf-info-item">
        <span className="gf-info-label">{t('genericFlash.imageInfo.diskGuid')}</span>
        <span className="gf-info-value gf-mono gf-guid">{info.header.disk_guid}</span>
      </div>
      <div className="gf-info-item">
        <span className="gf-info-label">{t('genericFlash.imageInfo.partitionCount')}</span>
        <span className="gf-info-value">{info.header.partition_count}</span>
      </div>
    </>
  );
}
