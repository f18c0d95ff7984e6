import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeEditor } from '../../shell/CodeEditor';

export interface DtsViewerModalProps {
  visible: boolean;
  dtsContent: string;
  onClose: () => void;
}

export function DtsViewerModal({ visible, dtsContent, onClose }: DtsViewerModalProps) {
  const { t } = useTranslation();
  if (!visible) return null;

  const copy = () => {
    navigator.clipboard.writeText(dtsContent).catch((error) => {
      console.error('Failed to copy device tree source:', error);
    });
  };

  return (
    <div className="dtb-modal-overlay" onClick={onClose}>
      <div className="dtb-modal-container" onClick={(event: MouseEvent) => event.stopPropagation()}>
        <div className="dtb-modal-header">
          <h3>{t('firmwareLoader.dtb.deviceTree')}</h3>
          <div className="dtb-modal-actions">
            <button type="button" className="dtb-modal-copy-btn" onClick={copy}>
              {t('common.copy')}
            </button>
            <button type="button" className="dtb-modal-close-btn" onClick={onClose}>
              ✕
            </button>
          </div>
        </div>
        <div className="dtb-modal-content">
          <CodeEditor value={dtsContent} language="dts" readOnly height="100%" />
        </div>
      </div>
    </div>
  );
}
