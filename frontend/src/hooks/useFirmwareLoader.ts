// The firmware loader's image: opening it, the parsed items its panels show, and extracting
// single items into files of their own.

import { useCallback, useRef, useState } from 'react';
import {
  Boot0HeaderParser,
  ImagePacker,
  SunxiMbrParser,
  SysConfigParser,
  SysPartitionParser,
  UbootHeaderParser,
  errorMessage,
  getDtbData,
  getFesData,
  getItemDescription,
  getMbrData,
  getSysConfigData,
  getSysPartitionData,
  getUbootData,
  type Boot0Header,
  type ImageFileEntry,
  type ImageInfo,
  type SunxiMbrInfo,
  type SysConfig,
  type SysPartitionEntry,
  type UbootHeader,
} from '../formats';
import { errorText } from '../device/efexError';
import { t } from '../i18n';
import { dialog, invoke } from '../platform';
import { IMAGE_FILE_FILTERS } from './useImageLoader';
import { rememberOpenedImage, useRememberedImage } from './useRememberedImage';
import { usePageSettings } from './useSettings';

interface FileExtractResult {
  success: boolean;
  message: string;
  bytes_written?: number;
}

/** The proposed name of an extracted item: its own name with the extension ".fex". */
export function toFexFileName(name: string): string {
  if (name.toLowerCase().endsWith('.fex')) return name;
  return `${name.replace(/\.[^.]+$/, '')}.fex`;
}

/** The letters of a partition's set flags, "-" when none is set. */
export function partitionFlags(entry: SysPartitionEntry): string {
  const letters = [
    entry.keydata && 'K',
    entry.encrypt && 'E',
    entry.verify && 'V',
    entry.ro && 'R',
  ].filter(Boolean);
  return letters.length ? letters.join('') : '-';
}

/** One parsed item: a damaged or missing one hides its panel and is only reported to the console. */
async function parseItem<T>(
  read: () => Promise<Uint8Array | null>,
  parse: (data: Uint8Array) => T,
  what: string,
  missing: string,
): Promise<T | null> {
  const data = await read();
  if (!data) {
    console.log(missing);
    return null;
  }
  try {
    const value = parse(data);
    console.log(`${what} parsed successfully:`, value);
    return value;
  } catch (error) {
    console.error(`Failed to parse ${what}:`, error);
    return null;
  }
}

export function useFirmwareLoader(onImageLoaded?: (info: ImageInfo) => void) {
  const settings = usePageSettings();
  const [imageInfo, setImageInfo] = useState<ImageInfo | null>(null);
  const [partitions, setPartitions] = useState<SysPartitionEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filePath, setFilePath] = useState<string | null>(null);
  const [boot0Header, setBoot0Header] = useState<Boot0Header | null>(null);
  const [ubootHeader, setUbootHeader] = useState<UbootHeader | null>(null);
  const [mbrInfo, setMbrInfo] = useState<SunxiMbrInfo | null>(null);
  const [sysConfig, setSysConfig] = useState<SysConfig | null>(null);
  const [fdtData, setFdtData] = useState<Uint8Array | null>(null);
  const owned = useRef<{ packer: ImagePacker; parser: SysPartitionParser } | null>(null);
  owned.current ??= { packer: new ImagePacker(), parser: new SysPartitionParser() };
  const { packer, parser } = owned.current;
  const onLoadedRef = useRef(onImageLoaded);
  onLoadedRef.current = onImageLoaded;

  const openImage = useCallback(
    async (path: string): Promise<boolean> => {
      setLoading(true);
      setError(null);
      setImageInfo(null);
      setBoot0Header(null);
      setUbootHeader(null);
      setMbrInfo(null);
      setSysConfig(null);
      setFdtData(null);
      setPartitions([]);
      parser.clear();
      setFilePath(path);
      try {
        if (!(await packer.loadImageFromPath(path))) {
          const last = packer.getLastError();
          setError(
            packer.isEncryptedImage()
              ? t('imageLoader.encrypted')
              : last
                ? `${t('firmwareLoader.errors.loadFailed')}: ${last}`
                : t('firmwareLoader.errors.loadFailed'),
          );
          return false;
        }
        const info = packer.getImageInfo();
        setImageInfo(info);
        if (info) onLoadedRef.current?.(info);

        const sysPartition = await getSysPartitionData(packer);
        if (sysPartition) {
          parser.parseFromData(sysPartition);
          setPartitions(parser.getPartitions());
        }
        const config = await packer.getFileDataByFilename('image.cfg');
        if (config) console.log('Config file found, size:', config.length);

        setBoot0Header(await parseItem(() => getFesData(packer), Boot0HeaderParser.parse, 'Boot0 header', 'fes.fex not found'));
        setUbootHeader(await parseItem(() => getUbootData(packer), UbootHeaderParser.parse, 'U-Boot header', 'u-boot.fex not found'));
        setMbrInfo(
          await parseItem(
            () => getMbrData(packer),
            (data) => SunxiMbrParser.toMbrInfo(SunxiMbrParser.parse(data)),
            'MBR',
            'sunxi_mbr.fex not found',
          ),
        );
        setSysConfig(await parseItem(() => getSysConfigData(packer), SysConfigParser.parse, 'SysConfig', 'sys_config.fex not found'));
        const dtb = await getDtbData(packer);
        if (dtb) console.log('DTB data loaded, size:', dtb.length);
        else console.log('dtb not found');
        setFdtData(dtb);
        return true;
      } catch (failure) {
        setError(t('imageLoader.fileLoadFailed', { error: errorText(failure) }));
        return false;
      } finally {
        setLoading(false);
      }
    },
    [packer, parser],
  );

  useRememberedImage(settings, openImage);

  const handleOpenFile = useCallback(async () => {
    const choice = await dialog.open({ multiple: false, filters: IMAGE_FILE_FILTERS });
    if (!choice) return;
    if (await openImage(choice)) await rememberOpenedImage(settings, choice);
  }, [openImage, settings]);

  const getFunctionBySubtype = useCallback((subtype: string) => getItemDescription(subtype) ?? '-', []);

  /** Copies one item of the open image to a file the user names; the native side moves the bytes. */
  const extract = useCallback(
    async (itemName: string, defaultName: string, notFound: string) => {
      if (!filePath) {
        setError(t('firmwareLoader.errors.loadFailed'));
        return;
      }
      const item = packer.getFileInfoByFilename(itemName);
      if (!item) {
        setError(notFound);
        return;
      }
      const destPath = await dialog.save({
        defaultPath: toFexFileName(defaultName),
        filters: [{ name: 'FEX Files', extensions: ['fex'] }],
      });
      if (!destPath) return;
      try {
        const result = await invoke<FileExtractResult>('extract_file_chunked', {
          sourcePath: filePath,
          destPath,
          offset: item.offset,
          length: item.length,
        });
        if (result.success) {
          await dialog.message(t('firmwareLoader.errors.saved', { path: destPath }), {
            title: t('firmwareLoader.errors.saveComplete'),
            kind: 'info',
          });
        } else {
          setError(result.message);
        }
      } catch (failure) {
        setError(`${t('firmwareLoader.errors.saveFailed')} ${errorMessage(failure)}`);
      }
    },
    [filePath, packer],
  );

  const extractPartition = useCallback(
    (entry: SysPartitionEntry) => {
      if (!entry.downloadfile) {
        setError(t('firmwareLoader.errors.noDownloadFile', { name: entry.name }));
        return Promise.resolve();
      }
      return extract(entry.downloadfile, entry.downloadfile, t('firmwareLoader.errors.extractFailed', { name: entry.name }));
    },
    [extract],
  );

  const extractFile = useCallback(
    (file: ImageFileEntry) =>
      extract(file.filename, file.filename.replace(/^\//, ''), t('firmwareLoader.errors.extractFileFailed', { filename: file.filename })),
    [extract],
  );

  return {
    imageInfo,
    partitions,
    loading,
    error,
    filePath,
    boot0Header,
    ubootHeader,
    mbrInfo,
    sysConfig,
    fdtData,
    settings,
    packer,
    handleOpenFile,
    getFunctionBySubtype,
    setError,
    extractPartition,
    extractFile,
  };
}
