import { useTranslation } from 'react-i18next';
import { DtbSection } from '../components/dtb/DtbSection';
import {
  Boot0Panel,
  FileListPanel,
  ImageInfoCard,
  MbrInfoPanel,
  PartitionTablePanel,
  SysConfigPanel,
  UbootPanel,
} from '../components/firmwareLoader/Panels';
import type { ImageInfo } from '../formats';
import { useFirmwareLoader } from '../hooks/useFirmwareLoader';
import { PageContainer } from '../shell/PageContainer';

interface Props {
  onImageLoaded?: (info: ImageInfo) => void;
}

export function FirmwareLoaderView({ onImageLoaded }: Props) {
  const { t } = useTranslation();
  const loader = useFirmwareLoader(onImageLoaded);
  const { imageInfo, partitions, loading, error, filePath, sysConfig, boot0Header, ubootHeader, mbrInfo, fdtData } = loader;
  return (
    <div className="firmware-loader">
      <div className="firmware-loader-header">
        <h2>{t('firmwareLoader.openImage')}</h2>
        <button className="open-button" onClick={() => void loader.handleOpenFile()} disabled={loading}>
          {loading ? t('common.loading') : t('firmwareLoader.openImage')}
        </button>
      </div>
      {error && <div className="error-message">{error}</div>}
      {filePath && (
        <div className="file-path">
          <strong>{t('firmwareLoader.filePath')}</strong> {filePath}
        </div>
      )}
      {imageInfo && <ImageInfoCard imageInfo={imageInfo} partitions={partitions} isEncrypted={loader.packer.isEncryptedImage()} />}
      {sysConfig && <SysConfigPanel sysConfig={sysConfig} />}
      {boot0Header && <Boot0Panel boot0Header={boot0Header} />}
      {ubootHeader && <UbootPanel ubootHeader={ubootHeader} />}
      {mbrInfo && <MbrInfoPanel mbrInfo={mbrInfo} />}
      {fdtData && <DtbSection fdtData={fdtData} />}
      {partitions.length > 0 && <PartitionTablePanel partitions={partitions} onExtract={(p) => void loader.extractPartition(p)} />}
      {imageInfo && imageInfo.files.length > 0 && (
        <FileListPanel files={imageInfo.files} getFunctionBySubtype={loader.getFunctionBySubtype} onExtract={(f) => void loader.extractFile(f)} />
      )}
    </div>
  );
}

export function FirmwareLoaderPage({ onImageLoaded }: Props) {
  const { t } = useTranslation();
  return (
    <PageContainer title={t('firmwareLoader.title')} description={t('firmwareLoader.description')}>
      <FirmwareLoaderView onImageLoaded={onImageLoaded} />
    </PageContainer>
  );
}
