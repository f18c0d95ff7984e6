import { useTranslation } from 'react-i18next';
import { PageContainer } from '../shell/PageContainer';

/** Stands in for a tool whose page is not built yet. */
export function ToolPlaceholder({ toolKey }: { toolKey: string }) {
  const { t } = useTranslation();
  return (
    <PageContainer title={t(`tools.${toolKey}.name`)} description={t(`tools.${toolKey}.description`)}>
      <div className="tool-placeholder">
        <h3>{t('tools.developing.title')}</h3>
        <p>{t('tools.developing.description')}</p>
      </div>
    </PageContainer>
  );
}
