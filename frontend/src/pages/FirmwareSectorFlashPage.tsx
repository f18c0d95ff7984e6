// The sector-flash page: flash an image with a partition table edited on the page.

import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LogList } from '../components/flash/LogList';
import { ProgressDisplay } from '../components/flash/ProgressDisplay';
import { FileChooser, InfoRow, Section, SidebarDeviceList } from '../components/flash/SidebarParts';
import { PartitionEditor } from '../components/sectorFlash/PartitionEditor';
import { formatClockTime24, formatSize, type PartitionInfo, type SysPartitionEntry } from '../formats';
import { useLogs } from '../hooks/logLines';
import type { ExportFormat, MbrExportOptions } from '../hooks/partitionTable';
import { isDeviceReady } from '../hooks/useDeviceScanner';
import { usePageSettings } from '../hooks/useSettings';
import {
  DEFAULT_EXPORT_OPTIONS,
  exportMbr,
  useMbrEditState,
  useSectorDeviceList,
  useSectorFlashControl,
  useSectorImageLoader,
} from '../hooks/useSectorFlash';
import { PageContainer } from '../shell/PageContainer';

export function FirmwareSectorFlashPage() {
  const { t } = useTranslation();
  const { logs, addLog } = useLogs();
  const settings = usePageSettings();
  const image = useSectorImageLoader(addLog, settings);
  const devices = useSectorDeviceList(addLog);
  const { table, setPartitionConfig } = image;
  const edits = useMbrEditState(table?.builder ?? null, addLog);
  const control = useSectorFlashControl({ addLog, table, selectedDevice: devices.selectedDevice, releaseImage: image.releaseImage });
  const [exportOptions, setExportOptions] = useState<MbrExportOptions>(DEFAULT_EXPORT_OPTIONS);
  const { isFlashing, progress } = control;
  const canFlash = isDeviceReady(devices.selectedDevice) && !!table && !isFlashing;

  const addPartition = useCallback(
    (partition: PartitionInfo, customFilePath: string | null, index: number | null) => {
      if (!edits.add(partition, index) || !customFilePath) return;
      const entry: SysPartitionEntry = {
        name: partition.name,
        size: Number(partition.length),
        downloadfile: '',
        user_type: partition.user_type,
        keydata: false,
        encrypt: false,
        verify: false,
        ro: partition.readonly,
        customFilePath,
      };
      setPartitionConfig((config) => [...config, entry]);
    },
    [edits, setPartitionConfig],
  );

  const updateConfig = useCallback(
    (index: number, changes: Partial<SysPartitionEntry>) =>
      setPartitionConfig((config) =>
        index >= 0 && index < config.length ? config.map((entry, i) => (i === index ? { ...entry, ...changes } : entry)) : config,
      ),
    [setPartitionConfig],
  );

  const partCount = edits.info?.partCount ?? 0;
  return (
    <PageContainer title={t('tools.firmwareSectorFlash.name')} description={t('tools.firmwareSectorFlash.description')}>
      <div className="sf-gui">
        <div className="sf-sidebar">
          <Section prefix="sf" title={t('sectorFlash.bootImage.title')}>
            <FileChooser prefix="sf" path={table?.imagePath ?? null} disabled={image.loading || isFlashing} onBrowse={() => void image.handleOpenFile()}>
              <InfoRow
                prefix="sf"
                label={t('firmwareDownloader.firmwareInfo.imageSize')}
                value={image.imageInfo ? formatSize(image.imageInfo.header.image_size) : '-'}
              />
              <InfoRow prefix="sf" label={t('sectorFlash.partitionEditor.partitionCount')} value={partCount > 0 ? partCount : '-'} />
            </FileChooser>
          </Section>
          <Section prefix="sf" title={t('sectorFlash.deviceList.title')}>
            <SidebarDeviceList
              prefix="sf"
              devices={devices.devices}
              selectedDevice={devices.selectedDevice}
              scanning={devices.scanning}
              isFlashing={isFlashing}
              emptyText={t('sectorFlash.deviceList.noDevice')}
              onRefresh={() => void devices.scan(true)}
              onSelect={(device) => void devices.select(device)}
            />
          </Section>
          <Section prefix="sf" title={t('sectorFlash.flashControl.exportTitle')}>
            <div className="sf-export-option">
              <label>{t('sectorFlash.flashControl.exportFormat')}</label>
              <select
                className="sf-select sf-export-format"
                value={exportOptions.format}
                disabled={isFlashing}
                onChange={(e) => setExportOptions({ ...exportOptions, format: e.target.value as ExportFormat })}
              >
                <option value="binary">{t('sectorFlash.flashControl.formatBinary')}</option>
                <option value="json">{t('sectorFlash.flashControl.formatJson')}</option>
              </select>
            </div>
            <label className="sf-export-option sf-checkbox-option">
              {exportOptions.format === 'json' ? (
                <input
                  type="checkbox"
                  checked={exportOptions.includePartitions}
                  disabled={isFlashing}
                  onChange={(e) => setExportOptions({ ...exportOptions, includePartitions: e.target.checked })}
                />
              ) : (
                <input
                  type="checkbox"
                  checked={exportOptions.includeCopies}
                  disabled={isFlashing}
                  onChange={(e) => setExportOptions({ ...exportOptions, includeCopies: e.target.checked })}
                />
              )}
              {exportOptions.format === 'json'
                ? t('sectorFlash.flashControl.includePartitions')
                : t('sectorFlash.flashControl.includeCopies')}
            </label>
            <button
              type="button"
              className="sf-btn sf-btn-secondary sf-btn-block sf-export-btn"
              disabled={!table || isFlashing}
              onClick={() => table && void exportMbr(table.builder, exportOptions, addLog)}
            >
              {t('sectorFlash.flashControl.exportMbr')}
            </button>
          </Section>
          <Section prefix="sf" title={t('sectorFlash.flashControl.title')}>
            <ProgressDisplay prefix="sf" progress={progress} idleText={t('sectorFlash.flashControl.waiting')} />
            <button
              type="button"
              className="sf-btn sf-btn-success sf-btn-block sf-flash-btn"
              disabled={!canFlash}
              onClick={() => void control.startFlash()}
            >
              {isFlashing ? t('sectorFlash.flashControl.flashing') : t('sectorFlash.flashControl.startFlash')}
            </button>
          </Section>
        </div>
        <div className="sf-main">
          <PartitionEditor
            info={edits.info}
            partitionConfig={table?.partitionConfig ?? []}
            imagePath={table?.imagePath ?? null}
            disabled={isFlashing}
            mbrModified={edits.mbrModified}
            progress={isFlashing ? progress : undefined}
            onAdd={addPartition}
            onUpdate={edits.update}
            onDelete={edits.remove}
            onMove={edits.move}
            onClearAll={edits.clearAll}
            onUpdateConfig={updateConfig}
            onReload={() => void image.reload()}
            addLog={addLog}
          />
          <div className="sf-log-container">
            <div className="sf-section-header">
              <h3>{t('sectorFlash.flashControl.logTitle')}</h3>
            </div>
            <LogList logs={logs} className="sf-log" emptyClassName="sf-empty" entryPrefix="sf" clock={formatClockTime24} />
          </div>
        </div>
      </div>
    </PageContainer>
  );
}
