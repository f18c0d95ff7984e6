import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  SysConfigParser,
  formatSize,
  toHex,
  type Boot0Header,
  type ImageFileEntry,
  type ImageInfo,
  type SunxiMbrInfo,
  type SysConfig,
  type SysPartitionEntry,
  type UbootHeader,
} from '../../formats';
import { partitionFlags } from '../../hooks/useFirmwareLoader';

type Row = [label: string, value: ReactNode];

function InfoGrid({ rows }: { rows: Row[] }) {
  return (
    <div className="info-grid">
      {rows.map(([label, value]) => (
        <div className="info-item" key={label}>
          <span className="label">{label}</span>
          <span className="value">{value}</span>
        </div>
      ))}
    </div>
  );
}

function Panel({ className, title, rows, children }: { className: string; title: string; rows: Row[]; children?: ReactNode }) {
  return (
    <div className={className}>
      <h3>{title}</h3>
      <InfoGrid rows={rows} />
      {children}
    </div>
  );
}

/** A table whose column headings are the translation keys under one prefix. */
function KeyedTable({ className, prefix, columns, children }: { className: string; prefix: string; columns: string[]; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <table className={className}>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c}>{t(`${prefix}.${c}`)}</th>
          ))}
        </tr>
      </thead>
      <tbody>{children}</tbody>
    </table>
  );
}

const sectorsToBytes = (size: number | string) => Number(size) * 512;

export function ImageInfoCard({ imageInfo, partitions, isEncrypted }: { imageInfo: ImageInfo; partitions: SysPartitionEntry[]; isEncrypted: boolean }) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.imageInfo.${key}`);
  const partitionBytes = partitions.reduce((sum, p) => sum + sectorsToBytes(p.size), 0);
  return (
    <Panel
      className="image-info"
      title={k('title')}
      rows={[
        [k('fullSize'), formatSize(imageInfo.header.image_size)],
        [k('partitionSize'), formatSize(partitionBytes)],
        [k('fileCount'), imageInfo.files.length],
        [k('encrypted'), t(isEncrypted ? 'common.yes' : 'common.no')],
      ]}
    />
  );
}

const pinText = SysConfigParser.getGpioString;

export function SysConfigPanel({ sysConfig }: { sysConfig: SysConfig }) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.sysConfig.${key}`);
  const { twi_para: twi, uart_para: uart } = sysConfig;
  return (
    <Panel
      className="sysconfig-info"
      title={k('title')}
      rows={[
        [k('debugPrint'), t(sysConfig.debug_mode > 0 ? 'common.yes' : 'common.no')],
        [k('storageType'), SysConfigParser.getStorageType(sysConfig)],
        [k('i2cPort'), twi.twi_port],
        [k('uartPort'), uart.uart_debug_port],
      ]}
    >
      {twi.twi_scl && (
        <div className="twi-info">
          <h4>{k('i2cConfig')}</h4>
          <InfoGrid rows={[[k('sclPin'), pinText(twi.twi_scl)], [k('sdaPin'), pinText(twi.twi_sda)]]} />
        </div>
      )}
      {uart.uart_debug_tx && (
        <div className="uart-info">
          <h4>{k('uartConfig')}</h4>
          <InfoGrid
            rows={[
              [k('baudRate'), uart.uart_baud_rate],
              [k('txPin'), pinText(uart.uart_debug_tx)],
              [k('rxPin'), pinText(uart.uart_debug_rx)],
            ]}
          />
        </div>
      )}
    </Panel>
  );
}

export function Boot0Panel({ boot0Header: h }: { boot0Header: Boot0Header }) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.boot0.${key}`);
  return (
    <Panel
      className="boot0-info"
      title={k('title')}
      rows={[
        [k('magic'), h.magic],
        [k('length'), formatSize(h.length)],
        [k('runAddr'), toHex(h.run_addr)],
        [k('retAddr'), toHex(h.ret_addr)],
        [k('platform'), h.platform],
        [k('checksum'), toHex(h.check_sum)],
      ]}
    />
  );
}

export function UbootPanel({ ubootHeader }: { ubootHeader: UbootHeader }) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.uboot.${key}`);
  const h = ubootHeader.uboot_head;
  return (
    <Panel
      className="uboot-info"
      title={k('title')}
      rows={[
        [k('magic'), h.magic],
        [k('version'), h.version],
        [k('length'), formatSize(h.length)],
        [k('runAddr'), toHex(h.run_addr)],
        [k('platform'), h.platform],
        [k('workMode'), toHex(ubootHeader.uboot_data.work_mode)],
      ]}
    />
  );
}

export function MbrInfoPanel({ mbrInfo }: { mbrInfo: SunxiMbrInfo }) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.mbr.${key}`);
  return (
    <Panel
      className="mbr-info"
      title={k('title')}
      rows={[
        [k('magic'), mbrInfo.magic],
        [k('version'), toHex(mbrInfo.version)],
        [k('partitionCount'), mbrInfo.partCount],
        [k('crc32'), toHex(mbrInfo.crc32)],
      ]}
    >
      {mbrInfo.partitions.length > 0 && (
        <div className="mbr-partitions">
          <h4>{k('partitions')}</h4>
          <KeyedTable className="mbr-table" prefix="firmwareLoader.mbr" columns={['name', 'address', 'lengthSector', 'lengthBytes', 'readonly']}>
            {mbrInfo.partitions.map((p, i) => (
              <tr key={i}>
                <td>{p.name}</td>
                <td>{toHex(p.address)}</td>
                <td>{p.length.toString()}</td>
                <td>{formatSize(p.length * 512n)}</td>
                <td>{t(p.readonly ? 'common.yes' : 'common.no')}</td>
              </tr>
            ))}
          </KeyedTable>
        </div>
      )}
    </Panel>
  );
}

const userTypeText = (value: number | string) => (typeof value === 'number' ? toHex(value) : value);

export function PartitionTablePanel({ partitions, onExtract }: { partitions: SysPartitionEntry[]; onExtract: (entry: SysPartitionEntry) => void }) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.partitionTable.${key}`);
  return (
    <div className="partitions-section">
      <h3>{k('title')}</h3>
      <KeyedTable className="partitions-table" prefix="firmwareLoader.partitionTable" columns={['name', 'sizeSector', 'sizeBytes', 'downloadFile', 'userType', 'flags', 'action']}>
        {partitions.map((p, i) => (
          <tr key={i}>
            <td>{p.name}</td>
            <td>{p.size}</td>
            <td>{formatSize(sectorsToBytes(p.size))}</td>
            <td>{p.downloadfile || '-'}</td>
            <td>{userTypeText(p.user_type)}</td>
            <td className="partition-flags">{partitionFlags(p)}</td>
            <td>
              {p.downloadfile && (
                <button className="extract-button" onClick={() => onExtract(p)}>
                  {t('common.extract')}
                </button>
              )}
            </td>
          </tr>
        ))}
      </KeyedTable>
      <div className="flags-legend">
        {['K', 'E', 'V', 'R', 'none'].map((f) => (
          <span key={f}>{k(`flagsLegend.${f}`)}</span>
        ))}
      </div>
    </div>
  );
}

export function FileListPanel({
  files,
  getFunctionBySubtype,
  onExtract,
}: {
  files: ImageFileEntry[];
  getFunctionBySubtype: (subtype: string) => string;
  onExtract: (file: ImageFileEntry) => void;
}) {
  const { t } = useTranslation();
  const k = (key: string) => t(`firmwareLoader.fileList.${key}`);
  return (
    <div className="files-section">
      <h3>{k('title')}</h3>
      <KeyedTable className="files-table" prefix="firmwareLoader.fileList" columns={['filename', 'mainType', 'subType', 'function', 'originalSize', 'storedSize', 'action']}>
        {files.map((f, i) => (
          <tr key={i}>
            <td>{f.filename || '-'}</td>
            <td>{f.maintype}</td>
            <td>{f.subtype}</td>
            <td>{getFunctionBySubtype(f.subtype)}</td>
            <td>{formatSize(f.originalLength)}</td>
            <td>{formatSize(f.storedLength)}</td>
            <td>
              <button className="extract-button" onClick={() => onExtract(f)}>
                {t('common.extract')}
              </button>
            </td>
          </tr>
        ))}
      </KeyedTable>
    </div>
  );
}
