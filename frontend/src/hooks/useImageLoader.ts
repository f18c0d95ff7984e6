// The image of the image-flash page: the reader, the image's summary, its partitions and its
// board configuration. The summary is taken when the image loads and outlives the reader, which
// lets go of the file when a flash starts.

import { useCallback, useRef, useState } from 'react';
import {
  getSysConfigData,
  getSysPartitionData,
  ImagePacker,
  isSecureImage,
  SysConfigParser,
  SysPartitionParser,
  errorMessage,
  type ImageInfo,
  type SysConfig,
  type SysPartitionEntry,
} from '../formats';
import { errorText } from '../device/efexError';
import { t } from '../i18n';
import { dialog } from '../platform';
import type { AppSettings } from '../shell/settings/settings';
import type { AddLog } from './logLines';
import { rememberOpenedImage, useRememberedImage } from './useRememberedImage';

export const IMAGE_FILE_FILTERS = [{ name: 'Image Files', extensions: ['img', 'bin'] }];

/** The log line of a reader that refused a file. */
export function imageLoadFailure(packer: ImagePacker): string {
  if (packer.isEncryptedImage()) return t('imageLoader.encrypted');
  const last = packer.getLastError();
  return last ? `${t('imageLoader.loadFailed')}: ${last}` : t('imageLoader.loadFailed');
}

/**
 * Lets the user choose one file and loads it; a dialog that fails is logged. With a load that
 * answers true, the file is remembered when the settings ask for that.
 */
export async function openFileWith(
  addLog: AddLog,
  load: (path: string) => Promise<unknown>,
  options: { filters?: typeof IMAGE_FILE_FILTERS; settings?: AppSettings | null } = {},
): Promise<void> {
  try {
    const choice = await dialog.open({ multiple: false, ...(options.filters ? { filters: options.filters } : {}) });
    if (!choice) return;
    if ((await load(choice)) === true) await rememberOpenedImage(options.settings ?? null, choice);
  } catch (error) {
    addLog('error', t('imageLoader.openFileFailed', { error: errorMessage(error) }));
  }
}

/** The open-file operation of an image page, and the remembered image loaded once at mount. */
export function useImageOpening(addLog: AddLog, settings: AppSettings | null, loadImage: (path: string) => Promise<boolean>) {
  useRememberedImage(settings, loadImage);
  return useCallback(
    () => openFileWith(addLog, loadImage, { filters: IMAGE_FILE_FILTERS, settings }),
    [addLog, loadImage, settings],
  );
}

export function useImageLoader(addLog: AddLog, settings: AppSettings | null) {
  const [imagePath, setImagePath] = useState<string | null>(null);
  const [imageInfo, setImageInfo] = useState<ImageInfo | null>(null);
  const [partitions, setPartitions] = useState<SysPartitionEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [sysConfig, setSysConfig] = useState<SysConfig | null>(null);
  const [secure, setSecure] = useState<boolean | null>(null);
  const packer = useRef<ImagePacker>(null as unknown as ImagePacker);
  packer.current ??= new ImagePacker();

  const loadImage = useCallback(
    async (path: string): Promise<boolean> => {
      setLoading(true);
      setSysConfig(null);
      setImageInfo(null);
      setSecure(null);
      setPartitions([]);
      const reader = packer.current;
      try {
        if (!(await reader.loadImageFromPath(path))) {
          addLog('error', imageLoadFailure(reader));
          return false;
        }
        setImageInfo(reader.getImageInfo());
        setSecure(isSecureImage(reader));
        const sysPartition = await getSysPartitionData(reader);
        if (sysPartition) {
          const parser = new SysPartitionParser();
          parser.parseFromData(sysPartition);
          setPartitions(parser.getPartitions());
        }
        const sysConfigData = await getSysConfigData(reader);
        if (sysConfigData) {
          try {
            setSysConfig(SysConfigParser.parse(sysConfigData));
          } catch (error) {
            addLog('error', t('imageLoader.parseSysConfigFailed', { error: errorMessage(error) }));
          }
        }
        setImagePath(path);
        addLog('success', t('imageLoader.loaded', { path }));
        return true;
      } catch (error) {
        addLog('error', t('imageLoader.fileLoadFailed', { error: errorText(error) }));
        return false;
      } finally {
        setLoading(false);
      }
    },
    [addLog],
  );

  const handleOpenFile = useImageOpening(addLog, settings, loadImage);

  const resetPartitions = useCallback(() => setPartitions([]), []);
  const releaseImage = useCallback(() => packer.current.freeImage(), []);
  const reloadImage = useCallback(
    async () => (imagePath ? loadImage(imagePath) : false),
    [imagePath, loadImage],
  );

  return {
    imagePath,
    setImagePath,
    imageInfo,
    partitions,
    loading,
    sysConfig,
    secure,
    packer: packer.current,
    handleOpenFile,
    resetPartitions,
    releaseImage,
    reloadImage,
  };
}
