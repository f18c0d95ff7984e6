import { useEffect, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DEVICE_MODE_LABELS } from '../device';
import { MemoryHexView } from '../felToolbox/MemoryHexView';
import { useFelToolbox } from '../felToolbox/useFelToolbox';
import { deviceDisplayName, formatChipVersion, formatClockTime } from '../formats';
import { Popup } from '../shell/Popup';

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="efex-section">
      <div className="section-header">{title}</div>
      <div className="section-body">{children}</div>
    </div>
  );
}

function Field({ label, value, onChange, placeholder, disabled }: { label: string; value: string; onChange: (v: string) => void; placeholder: string; disabled: boolean }) {
  return (
    <label className="efex-field">
      <span>{label}</span>
      <input type="text" value={value} placeholder={placeholder} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

export function FelToolboxPage() {
  const { t } = useTranslation();
  const tb = useFelToolbox();
  const { fields, felReady, busy, session, timedOut } = tb;
  const idle = felReady && !busy;
  const logRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (logRef.current) logRef.current.scrollTop = logRef.current.scrollHeight;
  }, [tb.log]);

  const unsupported = session !== null && session.mode !== 'fel';
  const badgeClass = ['device-status', timedOut && 'status-timeout', unsupported && 'status-unsupported', (timedOut || unsupported) && 'status-clickable']
    .filter(Boolean)
    .join(' ');
  const badgeText = timedOut
    ? t('efelGui.status.timeout')
    : felReady
      ? t('efelGui.status.ready')
      : session
        ? t('efelGui.status.unsupported')
        : t('efelGui.status.connecting');
  const busyText = (busyKey: string, idleKey: string) => t(busy ? busyKey : idleKey);

  return (
    <div className="efex-gui">
      <div className="efex-sidebar">
        <Section title={t('efelGui.deviceSelect')}>
          <button className="efex-scan-button" onClick={() => void tb.scan()} disabled={tb.scanning}>
            {tb.scanning ? t('common.scanning') : t('efelGui.scanDevice')}
          </button>
          <div className="efex-device-list">
            {tb.devices.length === 0 ? (
              <div className="efex-no-device">{t('efelGui.noDevice')}</div>
            ) : (
              tb.devices.map((device, i) => {
                const selected = device === tb.selectedDevice;
                return (
                  <div key={i} className={selected ? 'efex-device-item selected' : 'efex-device-item'} onClick={() => void tb.selectRow(device)}>
                    <div className="device-name">{deviceDisplayName(device.chip_version)}</div>
                    <div className="device-info">
                      <span>{formatChipVersion(device.chip_version)}</span>{' '}
                      <span className="device-mode">{DEVICE_MODE_LABELS[device.mode] ?? t('efelGui.status.unknown')}</span>{' '}
                      {selected && (
                        <span
                          className={badgeClass}
                          onClick={(e) => {
                            e.stopPropagation();
                            tb.badgeClick();
                          }}
                        >
                          {badgeText}
                        </span>
                      )}
                    </div>
                  </div>
                );
              })
            )}
          </div>
        </Section>
        <Section title={t('efelGui.memoryRead.title')}>
          <Field label={t('efelGui.memoryRead.startAddr')} value={fields.readAddressText} onChange={fields.setReadAddressText} placeholder="0x00000000" disabled={!idle} />
          <Field label={t('efelGui.memoryRead.readLength')} value={fields.readLengthText} onChange={fields.setReadLengthText} placeholder="256" disabled={!idle} />
          <div className="efex-button-row">
            <button className="efex-read-button" onClick={() => void tb.readMemory()} disabled={!idle}>
              {busyText('efelGui.memoryRead.reading', 'efelGui.memoryRead.readMemory')}
            </button>
            <button className="efex-save-button" onClick={() => void tb.saveMemory()} disabled={!tb.memoryData}>
              {t('efelGui.memoryRead.save')}
            </button>
          </div>
        </Section>
        <Section title={t('efelGui.memoryWrite.title')}>
          <Field label={t('efelGui.memoryWrite.targetAddr')} value={fields.writeAddressText} onChange={fields.setWriteAddressText} placeholder="0x00000000" disabled={!idle} />
          <span>{t('efelGui.memoryWrite.selectFile')}</span>
          <div className="efex-file-row">
            <input type="text" readOnly value={tb.writeFilePath ?? ''} placeholder={t('efelGui.memoryWrite.selectFilePlaceholder')} />
            <button className="efex-browse-write" onClick={() => void tb.chooseWriteFile()} disabled={!idle}>
              {t('common.browse')}
            </button>
          </div>
          <button className="efex-write-button" onClick={() => void tb.writeMemory()} disabled={!idle || !tb.writeFilePath}>
            {busyText('efelGui.memoryWrite.writing', 'efelGui.memoryWrite.writeMemory')}
          </button>
        </Section>
        <Section title={t('efelGui.initMemory.title')}>
          <span>{t('efelGui.initMemory.imageFile')}</span>
          <div className="efex-file-row">
            <input type="text" readOnly value={tb.imageFilePath ?? ''} placeholder={t('efelGui.initMemory.selectImagePlaceholder')} />
            <button className="efex-browse-image" onClick={() => void tb.chooseImage()} disabled={!idle}>
              {t('common.browse')}
            </button>
          </div>
          <button className="efex-run-button" onClick={() => void tb.initMemory()} disabled={!idle || !tb.imageFilePath}>
            {busyText('efelGui.initMemory.running', 'common.run')}
          </button>
        </Section>
        <Section title={t('efelGui.execJump.title')}>
          <Field label={t('efelGui.execJump.entryAddr')} value={fields.jumpAddressText} onChange={fields.setJumpAddressText} placeholder="0x00000000" disabled={!idle} />
          <button className="efex-jump-button" onClick={() => void tb.jump()} disabled={!idle}>
            {busyText('efelGui.execJump.executing', 'efelGui.execJump.exec')}
          </button>
        </Section>
      </div>
      <div className="efex-main">
        <div className="efex-hex-container">
          <MemoryHexView
            memoryData={tb.memoryData}
            memoryBaseAddr={tb.memoryBaseAddress}
            disasmArch={tb.disasmArch}
            disasmResult={tb.instructions}
            onArchChange={tb.setDisasmArch}
          />
        </div>
        <div className="efex-log-container">
          <div className="section-header">{t('efelGui.log.title')}</div>
          <div className="efex-log" ref={logRef}>
            {tb.log.length === 0 ? (
              <div className="efex-log-empty">{t('efelGui.log.noLog')}</div>
            ) : (
              tb.log.map((entry, i) => (
                <div key={i} className={`efex-log-entry log-${entry.level.toLowerCase()}`}>
                  <span className="log-time">[{formatClockTime(entry.time)}]</span>
                  <span className="log-level">[{entry.level}]</span>
                  <span className="log-msg">{entry.message}</span>
                </div>
              ))
            )}
          </div>
        </div>
      </div>
      <Popup visible={tb.popup.visible} type={tb.popup.type} title={tb.popup.title} message={tb.popup.message} onClose={tb.hidePopup} />
    </div>
  );
}
