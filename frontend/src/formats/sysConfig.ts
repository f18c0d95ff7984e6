// The sys_config text: what the system reads of the board's configuration (storage type,
// debug setting, debug UART and TWI pins). Tolerant like sys_partition: nothing is rejected.

import { STORAGE_TYPE_TEXTS, StorageType } from './bootEnums';
import { decodeConfigText } from './configText';

export interface GpioPin {
  port: 'P';
  bank: string;
  pin: number;
  function: number;
  pull: string;
  drive: string;
  level: string;
}

export interface SysConfig {
  debug_mode: number;
  storage_type: number;
  twi_para: {
    twi_port: number;
    twi_scl: GpioPin | null;
    twi_sda: GpioPin | null;
  };
  uart_para: {
    uart_baud_rate: number;
    uart_debug_port: number;
    uart_debug_tx: GpioPin | null;
    uart_debug_rx: GpioPin | null;
  };
}

const GPIO_SPEC = /port:P([A-Z])(\d+)<(\d+)><(\w+)><(\w+)><(\w+)>/;

/** A pin written with fewer than four angle-bracket groups is none. */
export function parseGpioSpec(value: string): GpioPin | null {
  const match = GPIO_SPEC.exec(value);
  if (!match) return null;
  return {
    port: 'P',
    bank: match[1],
    pin: parseInt(match[2], 10),
    function: parseInt(match[3], 10),
    pull: match[4],
    drive: match[5],
    level: match[6],
  };
}

/**
 * Leading decimal digits, or "0x" and hexadecimal digits: board configurations write
 * storage_type = 0x2, and reading that as 0 would pick the wrong storage.
 */
function parseConfigNumber(value: string): number {
  return /^0x/i.test(value) ? parseInt(value.slice(2), 16) : parseInt(value, 10);
}

function createDefault(): SysConfig {
  return {
    debug_mode: 8,
    storage_type: StorageType.AUTO,
    twi_para: { twi_port: 0, twi_scl: null, twi_sda: null },
    uart_para: {
      uart_baud_rate: 115200,
      uart_debug_port: 0,
      uart_debug_tx: null,
      uart_debug_rx: null,
    },
  };
}

type Setter = (config: SysConfig, value: string) => void;

const KEYS: Record<string, Record<string, Setter>> = {
  platform: {
    debug_mode: (c, v) => (c.debug_mode = parseConfigNumber(v)),
  },
  target: {
    storage_type: (c, v) => (c.storage_type = parseConfigNumber(v)),
  },
  twi_para: {
    twi_port: (c, v) => (c.twi_para.twi_port = parseConfigNumber(v)),
    twi_scl: (c, v) => (c.twi_para.twi_scl = parseGpioSpec(v)),
    twi_sda: (c, v) => (c.twi_para.twi_sda = parseGpioSpec(v)),
  },
  uart_para: {
    uart_baudrate: (c, v) => (c.uart_para.uart_baud_rate = parseConfigNumber(v)),
    uart_debug_port: (c, v) => (c.uart_para.uart_debug_port = parseConfigNumber(v)),
    uart_debug_tx: (c, v) => (c.uart_para.uart_debug_tx = parseGpioSpec(v)),
    uart_debug_rx: (c, v) => (c.uart_para.uart_debug_rx = parseGpioSpec(v)),
  },
};

export function getStorageTypeFromNum(value: number): string {
  return STORAGE_TYPE_TEXTS.get(value) ?? 'Unknown';
}

export const SysConfigParser = {
  parse(data: Uint8Array): SysConfig {
    const config = createDefault();
    let section: string | null = null;
    for (const rawLine of decodeConfigText(data).split('\n')) {
      const line = rawLine.trim();
      if (line.startsWith(';')) continue;
      if (line.startsWith('[') && line.endsWith(']')) {
        section = line.slice(1, -1);
        continue;
      }
      if (section === null || !line.includes('=')) continue;
      const [key, value] = line.split('=').map((part) => part.trim());
      const setter = Object.hasOwn(KEYS, section) ? KEYS[section] : undefined;
      if (setter && Object.hasOwn(setter, key)) setter[key](config, value);
    }
    return config;
  },
  getStorageTypeFromNum,
  getStorageType: (config: SysConfig): string => getStorageTypeFromNum(config.storage_type),
  getGpioString: (pin: GpioPin | null): string => (pin ? `P${pin.bank}${pin.pin}` : '-'),
  toText(config: SysConfig): string {
    const pin = SysConfigParser.getGpioString;
    return [
      'SysConfig:',
      `  Debug Mode: ${config.debug_mode === 1 ? 'Enabled' : 'Disabled'}`,
      `  Storage Type: ${SysConfigParser.getStorageType(config)}`,
      `  TWI Port: ${config.twi_para.twi_port}`,
      `  TWI SCL: ${pin(config.twi_para.twi_scl)}`,
      `  TWI SDA: ${pin(config.twi_para.twi_sda)}`,
      `  UART Port: ${config.uart_para.uart_debug_port}`,
      `  UART TX: ${pin(config.uart_para.uart_debug_tx)}`,
      `  UART RX: ${pin(config.uart_para.uart_debug_rx)}`,
    ].join('\n');
  },
};
