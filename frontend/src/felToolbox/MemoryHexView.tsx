import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { toHex } from '../formats';
import { DISASM_ARCH_OPTIONS, buildHexRows, type DisasmInstruction } from './hexDump';

interface Props {
  memoryData: Uint8Array | null;
  memoryBaseAddr: number;
  disasmArch: string;
  disasmResult: DisasmInstruction[];
  onArchChange: (arch: string) => void;
}

export function MemoryHexView({ memoryData, memoryBaseAddr, disasmArch, disasmResult, onArchChange }: Props) {
  const { t } = useTranslation();
  const rows = useMemo(
    () => (memoryData ? buildHexRows(memoryData, memoryBaseAddr, disasmArch, disasmResult) : []),
    [memoryData, memoryBaseAddr, disasmArch, disasmResult],
  );
  const options = memoryData ? DISASM_ARCH_OPTIONS : DISASM_ARCH_OPTIONS.slice(0, 1);
  return (
    <>
      <div className="section-header hex-header">
        <span>{t('efelGui.memoryView.title')}</span>
        <div className="hex-header-controls">
          <span className="hex-header-label">{t('efelGui.memoryView.disasm')}</span>
          <select
            className="efex-select efex-select-inline"
            value={memoryData ? disasmArch : 'off'}
            disabled={!memoryData}
            onChange={(e) => onArchChange(e.target.value)}
          >
            {options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.value === 'off' ? t('efelGui.memoryView.off') : o.label}
              </option>
            ))}
          </select>
        </div>
      </div>
      {memoryData ? (
        <div className="hex-view">
          {rows.map((row) => (
            <div key={row.address} className={row.disasm ? 'hex-row hex-row-disasm' : 'hex-row'}>
              <span className="hex-addr">{toHex(row.address)}</span>
              <span className="hex-bytes">{row.hex}</span>
              <span className="hex-ascii">{row.ascii}</span>
              {row.disasm !== undefined && (
                <span className={row.disasm === null ? 'hex-disasm hex-disasm-unknown' : 'hex-disasm'}>{row.disasm ?? '???'}</span>
              )}
            </div>
          ))}
        </div>
      ) : (
        <div className="efex-empty-hex">{t('efelGui.memoryView.placeholder')}</div>
      )}
    </>
  );
}
