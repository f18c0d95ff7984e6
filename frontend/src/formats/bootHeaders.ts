// Headers of the two programs that the FEL stage runs in device memory (the FES program and
// U-Boot) and the DRAM parameter block through which the FES program reports its result.

import { bufferTooSmall, invalidMagic, readFixedString, readU32LE, writeU32LE } from './bytes';
import { StorageType, UbootWorkMode, enumName, getSunxiBootFileModeString } from './bootEnums';
import {
  bytes,
  i32,
  layoutSize,
  readFields,
  records,
  text,
  u16,
  u32,
  u32list,
  u8,
  writeFields,
  type FieldSpec,
  type RecordCodec,
} from './layout';

const hex = (value: number): string => `0x${(value >>> 0).toString(16).toUpperCase()}`;

function renderLines(title: string, lines: string[]): string {
  return [title, ...lines.map((line) => `  ${line}`)].join('\n');
}

// ---------------------------------------------------------------- BOOT0 / FES header

export const BOOT0_MAGIC = 'eGON.BT0';

export interface Boot0Header {
  jump_instruction: number;
  magic: string;
  check_sum: number;
  length: number;
  pub_head_size: number;
  pub_head_vsn: number[];
  ret_addr: number;
  run_addr: number;
  boot_cpu: number;
  platform: string;
}

const BOOT0_LAYOUT: FieldSpec[] = [
  u32('jump_instruction'),
  text('magic', 8),
  u32('check_sum'),
  u32('length'),
  u32('pub_head_size'),
  bytes('pub_head_vsn', 4),
  u32('ret_addr'),
  u32('run_addr'),
  u32('boot_cpu'),
  text('platform', 8),
];
export const BOOT0_HEADER_SIZE = layoutSize(BOOT0_LAYOUT);

export const Boot0HeaderParser = {
  parse(data: Uint8Array): Boot0Header {
    if (data.length < BOOT0_HEADER_SIZE) {
      throw bufferTooSmall('BOOT0 header', data.length, BOOT0_HEADER_SIZE);
    }
    const header = readFields<Boot0Header>(data, 0, BOOT0_LAYOUT);
    if (header.magic !== BOOT0_MAGIC) throw invalidMagic('BOOT0', BOOT0_MAGIC, header.magic);
    return header;
  },
  serialize(header: Boot0Header): Uint8Array {
    const out = new Uint8Array(BOOT0_HEADER_SIZE);
    writeFields(header, out, 0, BOOT0_LAYOUT);
    return out;
  },
  isValid(data: Uint8Array): boolean {
    return data.length >= BOOT0_HEADER_SIZE && readFixedString(data, 4, 8) === BOOT0_MAGIC;
  },
  getRunAddress: (data: Uint8Array): number => readU32LE(data, 32),
  getRetAddress: (data: Uint8Array): number => readU32LE(data, 28),
  getLength: (data: Uint8Array): number => readU32LE(data, 16),
  toText(header: Boot0Header): string {
    return renderLines('BOOT0 Header:', [
      `Jump Instruction: ${hex(header.jump_instruction)}`,
      `Magic: "${header.magic}"`,
      `Checksum: ${hex(header.check_sum)}`,
      `Length: ${header.length} bytes`,
      `Public Header Size: ${header.pub_head_size}`,
      `Public Header Version: [${header.pub_head_vsn.join(', ')}]`,
      `Return Address: ${hex(header.ret_addr)}`,
      `Run Address: ${hex(header.run_addr)}`,
      `Boot CPU: ${hex(header.boot_cpu)}`,
      `Platform: "${header.platform}"`,
    ]);
  },
};

// ---------------------------------------------------------------- DRAM parameters

export interface DramParam {
  dram_init_flag: number;
  dram_update_flag: number;
  dram_para: number[];
}

const DRAM_PARAM_LAYOUT: FieldSpec[] = [
  u32('dram_init_flag'),
  u32('dram_update_flag'),
  u32list('dram_para', 32),
];
export const DRAM_PARAM_SIZE = layoutSize(DRAM_PARAM_LAYOUT);

export const DramParamParser = {
  parse(data: Uint8Array): DramParam {
    if (data.length < DRAM_PARAM_SIZE) {
      throw bufferTooSmall('DRAM param', data.length, DRAM_PARAM_SIZE);
    }
    return readFields<DramParam>(data, 0, DRAM_PARAM_LAYOUT);
  },
  serialize(param: DramParam): Uint8Array {
    const out = new Uint8Array(DRAM_PARAM_SIZE);
    writeFields(param, out, 0, DRAM_PARAM_LAYOUT);
    return out;
  },
  createEmpty(): DramParam {
    return { dram_init_flag: 0, dram_update_flag: 0, dram_para: new Array<number>(32).fill(0) };
  },
  toText(param: DramParam): string {
    const words = param.dram_para.map(
      (word, i) =>
        `    [${String(i).padStart(2)}] 0x${(word >>> 0).toString(16).toUpperCase().padStart(8, '0')}`,
    );
    return [
      'DRAM Param Info:',
      `  Init Flag: ${param.dram_init_flag}`,
      `  Update Flag: ${param.dram_update_flag}`,
      '  DRAM Params:',
      ...words,
    ].join('\n');
  },
};

// ---------------------------------------------------------------- GPIO and extensions

export interface GpioConfig {
  port: number;
  port_num: number;
  mul_sel: number;
  pull: number;
  drv_level: number;
  data: number;
  reserved: number[];
}

const GPIO_LAYOUT: FieldSpec[] = [
  u8('port'),
  u8('port_num'),
  u8('mul_sel'),
  u8('pull'),
  u8('drv_level'),
  u8('data'),
  bytes('reserved', 2),
];

export const GpioConfigParser: RecordCodec<GpioConfig> & { toText(gpio: GpioConfig): string } = {
  size: layoutSize(GPIO_LAYOUT),
  parse: (data, offset) => readFields<GpioConfig>(data, offset, GPIO_LAYOUT),
  serialize: (gpio, data, offset) => writeFields(gpio, data, offset, GPIO_LAYOUT),
  toText: (gpio) =>
    `GPIO(P${String.fromCharCode(65 + gpio.port)}${gpio.port_num}, mul=${gpio.mul_sel}, ` +
    `pull=${gpio.pull}, drv=${gpio.drv_level}, data=${gpio.data})`,
};

export interface UbootExtension {
  data: number[];
}

const EXTENSION_LAYOUT: FieldSpec[] = [u32list('data', 4)];

export const UbootExtensionParser: RecordCodec<UbootExtension> = {
  size: layoutSize(EXTENSION_LAYOUT),
  parse: (data, offset) => readFields<UbootExtension>(data, offset, EXTENSION_LAYOUT),
  serialize: (extension, data, offset) => writeFields(extension, data, offset, EXTENSION_LAYOUT),
};

const gpioList = (name: string, count: number) =>
  records(name, GpioConfigParser as RecordCodec<object>, count);

// ---------------------------------------------------------------- U-Boot header

export const UBOOT_MAGIC_PREFIX = 'uboot';

export interface UbootBaseHeader {
  jump_instruction: number;
  magic: string;
  check_sum: number;
  align_size: number;
  length: number;
  uboot_length: number;
  version: string;
  platform: string;
  run_addr: number;
}

const UBOOT_BASE_LAYOUT: FieldSpec[] = [
  u32('jump_instruction'),
  text('magic', 8),
  u32('check_sum'),
  u32('align_size'),
  u32('length'),
  u32('uboot_length'),
  text('version', 8),
  text('platform', 8),
  u32('run_addr'),
];
export const UBOOT_BASE_HEADER_SIZE = layoutSize(UBOOT_BASE_LAYOUT);

export interface UbootDataHeader {
  dram_para: number[];
  run_clock: number;
  run_core_vol: number;
  uart_port: number;
  uart_gpio: GpioConfig[];
  twi_port: number;
  twi_gpio: GpioConfig[];
  work_mode: number;
  storage_type: number;
  nand_gpio: GpioConfig[];
  nand_spare_data: number[];
  sdcard_gpio: GpioConfig[];
  sdcard_spare_data: number[];
  secureos_exist: number;
  monitor_exist: number;
  func_mask: number;
  uboot_backup: number;
  uboot_start_sector_in_mmc: number;
  dtb_offset: number;
  boot_package_size: number;
  dram_scan_size: number;
  reserved: number[];
  pmu_type: number;
  uart_input: number;
  key_input: number;
  secure_mode: number;
  debug_mode: number;
  reserved2: number[];
}

const UBOOT_DATA_LAYOUT: FieldSpec[] = [
  u32list('dram_para', 32),
  i32('run_clock'),
  i32('run_core_vol'),
  i32('uart_port'),
  gpioList('uart_gpio', 2),
  i32('twi_port'),
  gpioList('twi_gpio', 2),
  u32('work_mode'),
  u32('storage_type'),
  gpioList('nand_gpio', 32),
  bytes('nand_spare_data', 256),
  gpioList('sdcard_gpio', 32),
  bytes('sdcard_spare_data', 256),
  u8('secureos_exist'),
  u8('monitor_exist'),
  u8('func_mask'),
  u8('uboot_backup'),
  u32('uboot_start_sector_in_mmc'),
  i32('dtb_offset'),
  i32('boot_package_size'),
  u32('dram_scan_size'),
  u32list('reserved', 1),
  u16('pmu_type'),
  u16('uart_input'),
  u16('key_input'),
  u8('secure_mode'),
  u8('debug_mode'),
  u32list('reserved2', 2),
];
export const UBOOT_DATA_HEADER_SIZE = layoutSize(UBOOT_DATA_LAYOUT);

/** Offsets of work_mode and storage_type within the data header. */
const WORK_MODE_IN_DATA = 176;
const STORAGE_TYPE_IN_DATA = 180;

export interface UbootHeader {
  uboot_head: UbootBaseHeader;
  uboot_data: UbootDataHeader;
  uboot_ext: UbootExtension[];
  hash: number[];
}

const EXTENSION_COUNT = 15;
const UBOOT_EXT_OFFSET = UBOOT_BASE_HEADER_SIZE + UBOOT_DATA_HEADER_SIZE;
const UBOOT_HASH_OFFSET = UBOOT_EXT_OFFSET + EXTENSION_COUNT * UbootExtensionParser.size;
const UBOOT_HASH_SIZE = 64;
export const UBOOT_HEADER_SIZE = UBOOT_HASH_OFFSET + UBOOT_HASH_SIZE;
export const UBOOT_WORK_MODE_OFFSET = UBOOT_BASE_HEADER_SIZE + WORK_MODE_IN_DATA;
export const UBOOT_STORAGE_TYPE_OFFSET = UBOOT_BASE_HEADER_SIZE + STORAGE_TYPE_IN_DATA;

export const UbootBaseHeaderParser = {
  parse(data: Uint8Array): UbootBaseHeader {
    if (data.length < UBOOT_BASE_HEADER_SIZE) {
      throw bufferTooSmall('U-Boot base header', data.length, UBOOT_BASE_HEADER_SIZE);
    }
    const header = readFields<UbootBaseHeader>(data, 0, UBOOT_BASE_LAYOUT);
    if (!header.magic.startsWith(UBOOT_MAGIC_PREFIX)) {
      throw invalidMagic('U-Boot', UBOOT_MAGIC_PREFIX, header.magic);
    }
    return header;
  },
  serialize(header: UbootBaseHeader): Uint8Array {
    const out = new Uint8Array(UBOOT_BASE_HEADER_SIZE);
    writeFields(header, out, 0, UBOOT_BASE_LAYOUT);
    return out;
  },
  getRunAddress: (data: Uint8Array): number => readU32LE(data, 44),
};

export const UbootDataHeaderParser = {
  parse: (data: Uint8Array, start: number): UbootDataHeader =>
    readFields<UbootDataHeader>(data, start, UBOOT_DATA_LAYOUT),
  setWorkMode: (data: Uint8Array, start: number, mode: number): void =>
    writeU32LE(data, start + WORK_MODE_IN_DATA, mode),
  getWorkMode: (data: Uint8Array, start: number): number =>
    readU32LE(data, start + WORK_MODE_IN_DATA),
  setStorageType: (data: Uint8Array, start: number, type: number): void =>
    writeU32LE(data, start + STORAGE_TYPE_IN_DATA, type),
  getStorageType: (data: Uint8Array, start: number): number =>
    readU32LE(data, start + STORAGE_TYPE_IN_DATA),
};

export const UbootHeaderParser = {
  parse(data: Uint8Array): UbootHeader {
    if (data.length < UBOOT_HEADER_SIZE) {
      throw bufferTooSmall('U-Boot header', data.length, UBOOT_HEADER_SIZE);
    }
    const uboot_ext: UbootExtension[] = [];
    for (let i = 0; i < EXTENSION_COUNT; i++) {
      uboot_ext.push(UbootExtensionParser.parse(data, UBOOT_EXT_OFFSET + i * UbootExtensionParser.size));
    }
    return {
      uboot_head: UbootBaseHeaderParser.parse(data),
      uboot_data: UbootDataHeaderParser.parse(data, UBOOT_BASE_HEADER_SIZE),
      uboot_ext,
      hash: Array.from(data.subarray(UBOOT_HASH_OFFSET, UBOOT_HASH_OFFSET + UBOOT_HASH_SIZE)),
    };
  },
  isValid(data: Uint8Array): boolean {
    return (
      data.length >= UBOOT_BASE_HEADER_SIZE &&
      readFixedString(data, 4, 8).startsWith(UBOOT_MAGIC_PREFIX)
    );
  },
  getRunAddress: (data: Uint8Array): number => UbootBaseHeaderParser.getRunAddress(data),
  /** Changes the buffer in place: callers pass their own copy of the U-Boot item. */
  setWorkMode: (data: Uint8Array, mode: number): void =>
    writeU32LE(data, UBOOT_WORK_MODE_OFFSET, mode),
  getWorkMode: (data: Uint8Array): number => readU32LE(data, UBOOT_WORK_MODE_OFFSET),
  setStorageType: (data: Uint8Array, type: number): void =>
    writeU32LE(data, UBOOT_STORAGE_TYPE_OFFSET, type),
  getStorageType: (data: Uint8Array): number => readU32LE(data, UBOOT_STORAGE_TYPE_OFFSET),
  getSunxiBootFileModeString,
  toText(header: UbootHeader): string {
    const base = header.uboot_head;
    const d = header.uboot_data;
    const gpios = (list: GpioConfig[]) => `[${list.map(GpioConfigParser.toText).join(', ')}]`;
    // storage_type is stored unsigned; AUTO is -1 once read back as a signed word
    const storage = enumName(StorageType, d.storage_type | 0);
    return [
      renderLines('U-Boot Base Header:', [
        `Jump Instruction: ${hex(base.jump_instruction)}`,
        `Magic: "${base.magic}"`,
        `Checksum: ${hex(base.check_sum)}`,
        `Align Size: ${hex(base.align_size)}`,
        `Length: ${base.length} bytes`,
        `U-Boot Length: ${base.uboot_length} bytes`,
        `Version: "${base.version}"`,
        `Platform: "${base.platform}"`,
        `Run Address: ${hex(base.run_addr)}`,
      ]),
      renderLines('U-Boot Data Header:', [
        `Run Clock: ${d.run_clock} MHz`,
        `Run Core Voltage: ${d.run_core_vol} mV`,
        `UART Port: ${d.uart_port}`,
        `UART GPIO: ${gpios(d.uart_gpio)}`,
        `TWI Port: ${d.twi_port}`,
        `TWI GPIO: ${gpios(d.twi_gpio)}`,
        `Work Mode: ${hex(d.work_mode)} (${enumName(UbootWorkMode, d.work_mode)})`,
        `Storage Type: ${d.storage_type | 0} (${storage})`,
        `SecureOS Exist: ${d.secureos_exist}`,
        `Monitor Exist: ${d.monitor_exist}`,
        `Func Mask: ${d.func_mask}`,
        `U-Boot Backup: ${d.uboot_backup}`,
        `U-Boot Start Sector in MMC: ${d.uboot_start_sector_in_mmc}`,
        `DTB Offset: ${d.dtb_offset}`,
        `Boot Package Size: ${d.boot_package_size}`,
        `DRAM Scan Size: ${d.dram_scan_size}`,
        `PMU Type: ${d.pmu_type}`,
        `UART Input: ${d.uart_input}`,
        `Key Input: ${d.key_input}`,
        `Secure Mode: ${d.secure_mode}`,
        `Debug Mode: ${d.debug_mode}`,
      ]),
    ].join('\n');
  },
};
