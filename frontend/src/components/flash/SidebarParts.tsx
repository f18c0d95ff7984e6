// Sections shared by the sidebars of the raw-flash ("gf") and sector-flash ("sf") pages.

import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { ScannedDevice } from '../../device/deviceSession';
import { fileNameOf } from '../../hooks/logLines';
import { getDeviceStatusDisplay, isDeviceReady } from '../../hooks/useDeviceScanner';

export function Section({ prefix, title, bodyClass, children }: { prefix: string; title: string; bodyClass?: string; children: ReactNode }) {
  return (
    <div className={`${prefix}-section`}>
      <div className={`${prefix}-section-header`}>
        <h3>{title}</h3>
      </div>
      <div className={bodyClass ?? `${prefix}-section-body`}>{children}</div>
    </div>
  );
}

export interface DeviceListProps {
  prefix: string;
  devices: ScannedDevice[];
  selectedDevice: ScannedDevice | null;
  scanning: boolean;
  isFlashing: boolean;
  emptyText: string;
  onRefresh(): void;
  onSelect(device: ScannedDevice): void;
}

export function SidebarDeviceList({ prefix, devices, selectedDevice, scanning, isFlashing, emptyText, onRefresh, onSelect }: DeviceListProps) {
  const { t } = useTranslation();
  return (
    <>
      <button
        type="button"
        className={`${prefix}-btn ${prefix}-btn-primary ${prefix}-btn-block ${prefix}-refresh-btn`}
        disabled={scanning || isFlashing}
        onClick={onRefresh}
      >
        {scanning ? t('common.scanning') : t('common.refresh')}
      </button>
      <div className={`${prefix}-device-list`}>
        {devices.length === 0 ? (
          <div className={`${prefix}-empty`}>{emptyText}</div>
        ) : (
          devices.map((device) => {
            // The selected record itself: a rescan that keeps the selection keeps the old record.
            const selected = device === selectedDevice;
            return (
              <div
                key={device.id}
                className={`${prefix}-device-item${selected ? ' selected' : ''}`}
                onClick={() => !isFlashing && onSelect(device)}
              >
                <div className={`${prefix}-device-name`}>{device.name}</div>
                <div className={`${prefix}-device-info`}>
                  <span className={`${prefix}-device-mode`}>{device.modeStr}</span>
                  {selected && (
                    <span className={`${prefix}-device-status ${isDeviceReady(device) ? 'status-ready' : 'status-disconnected'}`}>
                      {isFlashing ? t('firmwareDownloader.deviceList.flashing') : getDeviceStatusDisplay(device)}
                    </span>
                  )}
                </div>
              </div>
            );
          })
        )}
      </div>
    </>
  );
}

export interface FileChooserProps {
  prefix: string;
  path: string | null;
  disabled: boolean;
  onBrowse(): void;
  children?: ReactNode;
}

/** A read-only file name with a Browse button, and the rows that describe the file. */
export function FileChooser({ prefix, path, disabled, onBrowse, children }: FileChooserProps) {
  const { t } = useTranslation();
  return (
    <div className={`${prefix}-form-group`}>
      <label>{t('firmwareDownloader.firmwareInfo.filePath')}</label>
      <div className={`${prefix}-file-row`}>
        <input type="text" readOnly value={path ? fileNameOf(path) : ''} placeholder={t('common.notSelected')} disabled={disabled} />
        <button type="button" className={`${prefix}-btn ${prefix}-btn-small ${prefix}-btn-primary`} disabled={disabled} onClick={onBrowse}>
          {t('common.browse')}
        </button>
      </div>
      {children}
    </div>
  );
}

export function InfoRow({ prefix, label, value }: { prefix: string; label: string; value: ReactNode }) {
  return (
    <div className={`${prefix}-info-row`}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}
