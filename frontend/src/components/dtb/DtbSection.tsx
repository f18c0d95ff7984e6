// The firmware loader's device-tree row: the tree's model and a button that shows its source.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { generateDtbSource, parseDtb, type FdtInfo } from '../../formats';
import { DtsViewerModal } from './DtsViewerModal';

export interface DtbSectionProps {
  fdtData: Uint8Array | null | undefined;
}

export function DtbSection({ fdtData }: DtbSectionProps) {
  const { t } = useTranslation();
  const [info, setInfo] = useState<FdtInfo | null>(null);
  const [busy, setBusy] = useState(false);
  const [dtsContent, setDtsContent] = useState('');
  const [visible, setVisible] = useState(false);

  // Another image's tree must not keep showing the previous model.
  useEffect(() => setInfo(null), [fdtData]);

  const openTree = async () => {
    if (!fdtData) return;
    setBusy(true);
    try {
      setInfo(await parseDtb(fdtData));
      setDtsContent(await generateDtbSource(fdtData));
      setVisible(true);
    } catch (error) {
      console.error('Failed to parse DTB:', error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="dtb-section">
      <div className="dtb-section-header">
        <div className="dtb-model-info">
          <span className="dtb-label">{t('firmwareLoader.dtb.model')}</span>
          <span className="dtb-value">{info?.root?.model || '-'}</span>
        </div>
        <button type="button" className="dtb-open-btn" disabled={busy} onClick={openTree}>
          {busy ? t('firmwareLoader.dtb.loading') : t('firmwareLoader.dtb.openTree')}
        </button>
      </div>
      <DtsViewerModal visible={visible} dtsContent={dtsContent} onClose={() => setVisible(false)} />
    </div>
  );
}
