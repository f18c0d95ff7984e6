// Rows of the toolbox's memory dump: plain 16-byte rows, or rows cut at the instructions
// that the disassembler found, with fillers that keep the columns lined up.

export interface DisasmInstruction {
  address: number;
  size: number;
  bytes: number[];
  mnemonic: string;
  op_str: string;
}

export interface HexRow {
  address: number;
  hex: string;
  ascii: string;
  /** Absent without disassembly; null where no instruction starts at the row. */
  disasm?: string | null;
}

export const DISASM_ARCH_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'off', label: 'Off' },
  { value: 'arm', label: 'ARM' },
  { value: 'arm_thumb', label: 'ARM Thumb' },
  { value: 'arm64', label: 'ARM64' },
  { value: 'x86', label: 'x86' },
  { value: 'x86_64', label: 'x86-64' },
  { value: 'mips', label: 'MIPS' },
  { value: 'mips64', label: 'MIPS64' },
  { value: 'ppc', label: 'PPC' },
  { value: 'ppc64', label: 'PPC64' },
  { value: 'risc_v32', label: 'RISC-V 32' },
  { value: 'risc_v64', label: 'RISC-V 64' },
  { value: 'sparc', label: 'SPARC' },
  { value: 'system_z', label: 'SystemZ' },
];

const BLANK = '  ';
const byteText = (b: number) => b.toString(16).toUpperCase().padStart(2, '0');
const byteChar = (b: number) => (b >= 33 && b <= 126 ? String.fromCharCode(b) : '.');

function plainRows(data: Uint8Array, base: number): HexRow[] {
  const rows: HexRow[] = [];
  for (let offset = 0; offset < data.length; offset += 16) {
    const hex: string[] = [];
    let ascii = '';
    for (let i = 0; i < 16; i++) {
      const at = offset + i;
      hex.push(at < data.length ? byteText(data[at]) : BLANK);
      ascii += at < data.length ? byteChar(data[at]) : '.';
    }
    rows.push({ address: base + offset, hex: `${hex.slice(0, 8).join(' ')}  ${hex.slice(8).join(' ')}`, ascii });
  }
  return rows;
}

function disasmRows(data: Uint8Array, base: number, instructions: DisasmInstruction[]): HexRow[] {
  const byAddress = new Map(instructions.map((ins) => [Number(ins.address), ins]));
  const widest = Math.min(16, instructions.reduce((max, ins) => Math.max(max, Number(ins.size)), 0));
  const rows: HexRow[] = [];
  let offset = 0;
  while (offset < data.length) {
    const address = base + offset;
    const ins = byAddress.get(address);
    // A zero-size answer still moves the walk on, so a bad reply cannot stall it.
    const take = ins ? Math.max(1, Math.min(Number(ins.size), data.length - offset)) : 4;
    const hex: string[] = [];
    let ascii = '';
    for (let i = 0; i < take; i++) {
      const at = offset + i;
      hex.push(at < data.length ? byteText(data[at]) : BLANK);
      ascii += at < data.length ? byteChar(data[at]) : '.';
    }
    for (let i = take; i < widest; i++) {
      hex.push(BLANK);
      ascii += ' ';
    }
    const disasm = ins ? (ins.op_str ? `${ins.mnemonic} ${ins.op_str}` : ins.mnemonic) : null;
    rows.push({ address, hex: hex.join(' '), ascii, disasm });
    offset += ins ? take : 4;
  }
  return rows;
}

export function buildHexRows(data: Uint8Array, base: number, arch: string, instructions: DisasmInstruction[]): HexRow[] {
  return arch === 'off' ? plainRows(data, base) : disasmRows(data, base, instructions);
}
