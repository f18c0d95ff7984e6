// Device sessions and their FEL, FES and payload operation groups. A session is bookkeeping:
// the native side opens the USB device afresh for every command, addressing the selected
// device or, with none selected, the first one it finds.

import { deviceDisplayName } from '../formats';
import { callDevice, fromWireBytes, toWireBytes } from './client';

export type DeviceMode = 'null' | 'fel' | 'srv' | 'update_cool' | 'update_hot' | 'unknown';
export type UsbBackend = 'auto' | 'libusb' | 'winusb';
export type PayloadArch = 'arm32' | 'aarch64' | 'riscv';

export interface EfexDeviceInfo {
  chip_version: number;
  mode: DeviceMode;
  mode_str: string;
  bus: number;
  port: number;
}

export interface VerifyResult {
  flag: number;
  fes_crc: number;
  media_crc: number;
}

/** The flag of a verification answer whose checksum the device did produce. */
export const VERIFY_VALID_FLAG = 0x6a617603;

export const DEVICE_MODE_LABELS: Readonly<Record<string, string>> = {
  null: 'NULL',
  fel: 'FEL',
  srv: 'SRV',
  update_cool: 'UPDATE_COOL',
  update_hot: 'UPDATE_HOT',
  unknown: 'UNKNOWN',
};

export const FesDataType = {
  none: 0,
  dram: 0x7f00,
  mbr: 0x7f01,
  boot1: 0x7f02,
  boot0: 0x7f03,
  erase: 0x7f04,
  full_img_size: 0x7f10,
  ext4_ubifs: 0x7ff0,
  flash: 0x8000,
} as const;
export type FesDataTypeName = keyof typeof FesDataType;

export const TOOL_MODES = {
  normal: 1,
  reboot: 2,
  poweroff: 3,
  reupdate: 4,
  boot: 5,
} as const;
export type ToolModeName = keyof typeof TOOL_MODES;

/** One entry of the device lists that the flashing pages show. */
export interface ScannedDevice {
  id: string;
  name: string;
  mode: string;
  modeStr: string;
  chipVersion?: number;
  bus?: number;
  port?: number;
  serial?: string;
}

export function scannedEfexDevice(info: EfexDeviceInfo): ScannedDevice {
  return {
    id: `efex-${(info.chip_version >>> 0).toString(16)}-${info.bus}-${info.port}`,
    name: deviceDisplayName(info.chip_version),
    mode: info.mode,
    modeStr: info.mode_str,
    chipVersion: info.chip_version,
    bus: info.bus,
    port: info.port,
  };
}

export function scannedAdbDevice(device: {
  serial: string;
  model?: string | null;
  product?: string | null;
}): ScannedDevice {
  return {
    id: `adb-${device.serial}`,
    name: device.model || device.product || device.serial,
    mode: 'adb',
    modeStr: 'ADB',
    serial: device.serial,
  };
}

type U64 = number | bigint;

export class FelOperations {
  async read(addr: number, len: number): Promise<Uint8Array> {
    return fromWireBytes(await callDevice('efex_fel_read', { addr, len }));
  }

  async write(addr: number, bytes: ArrayLike<number>): Promise<void> {
    await callDevice('efex_fel_write', { addr, data: toWireBytes(bytes) });
  }

  async exec(addr: number): Promise<void> {
    await callDevice('efex_fel_exec', { addr });
  }

  async setTimeout(seconds: U64): Promise<void> {
    await callDevice('efex_set_fel_timeout', { timeoutSecs: seconds });
  }
}

export class FesOperations {
  queryStorage(): Promise<number> {
    return callDevice('efex_fes_query_storage');
  }

  querySecure(): Promise<number> {
    return callDevice('efex_fes_query_secure');
  }

  probeFlashSize(): Promise<number> {
    return callDevice('efex_fes_probe_flash_size');
  }

  async flashSetOnoff(storageType: number, onOff: boolean): Promise<void> {
    await callDevice('efex_fes_flash_set_onoff', { storageType, onOff });
  }

  getChipId(): Promise<string> {
    return callDevice('efex_fes_get_chipid');
  }

  async down(bytes: ArrayLike<number>, addr: number, typeName: FesDataTypeName): Promise<void> {
    await callDevice('efex_fes_down', {
      buf: toWireBytes(bytes),
      addr,
      dataType: FesDataType[typeName],
    });
  }

  async up(buffer: Uint8Array, addr: number, typeName: FesDataTypeName): Promise<void> {
    const answer = fromWireBytes(
      await callDevice('efex_fes_up', { len: buffer.length, addr, dataType: FesDataType[typeName] }),
    );
    buffer.set(answer.subarray(0, buffer.length));
  }

  verifyValue(addr: number, size: U64): Promise<VerifyResult> {
    return callDevice('efex_fes_verify_value', { addr, size });
  }

  verifyStatus(tag: number): Promise<VerifyResult> {
    return callDevice('efex_fes_verify_status', { tag });
  }

  verifyUbootBlk(tag: number): Promise<VerifyResult> {
    return callDevice('efex_fes_verify_uboot_blk', { tag });
  }

  async toolMode(toolName: ToolModeName, nextName: ToolModeName): Promise<void> {
    await callDevice('efex_fes_tool_mode', {
      toolMode: TOOL_MODES[toolName],
      nextMode: TOOL_MODES[nextName],
    });
  }

  async setTimeout(seconds: U64): Promise<void> {
    await callDevice('efex_set_fes_timeout', { timeoutSecs: seconds });
  }
}

export class PayloadOperations {
  readl(addr: number): Promise<number> {
    return callDevice('efex_payloads_readl', { addr });
  }

  async writel(value: number, addr: number): Promise<void> {
    await callDevice('efex_payloads_writel', { value, addr });
  }
}

export function createPayloadsOperations(): PayloadOperations {
  return new PayloadOperations();
}

const notOpened = (): Error => new Error('Device not opened');

interface Groups {
  fel: FelOperations;
  fes: FesOperations;
  payloads: PayloadOperations;
}

export class DeviceSession {
  private handleValue: number | null = null;
  private modeValue: DeviceMode = 'unknown';
  private modeStrValue = '';
  private groups: Groups | null = null;

  static async setUsbBackend(backend: UsbBackend): Promise<void> {
    await callDevice('efex_set_usb_backend', { backend });
  }

  static getUsbBackend(): Promise<UsbBackend> {
    return callDevice('efex_get_usb_backend');
  }

  static scanDevices(): Promise<EfexDeviceInfo[]> {
    return callDevice('efex_scan_devices');
  }

  static async selectDevice(bus: number, port: number): Promise<void> {
    await callDevice('efex_select_device', { bus, port });
  }

  static getSelectedDevice(): Promise<[number, number] | null> {
    return callDevice('efex_get_selected_device');
  }

  static async clearSelectedDevice(): Promise<void> {
    await callDevice('efex_clear_selected_device');
  }

  static async payloadsInit(arch: PayloadArch): Promise<void> {
    await callDevice('efex_payloads_init', { arch });
  }

  get handle(): number | null {
    return this.handleValue;
  }

  get mode(): DeviceMode {
    return this.modeValue;
  }

  get modeStr(): string {
    return this.modeStrValue;
  }

  get isOpened(): boolean {
    return this.handleValue !== null;
  }

  get fel(): FelOperations {
    if (!this.groups) throw notOpened();
    return this.groups.fel;
  }

  get fes(): FesOperations {
    if (!this.groups) throw notOpened();
    return this.groups.fes;
  }

  get payloads(): PayloadOperations {
    if (!this.groups) throw notOpened();
    return this.groups.payloads;
  }

  async open(): Promise<void> {
    if (this.handleValue !== null) throw new Error('Device already opened');
    try {
      this.handleValue = await callDevice<number>('efex_open_device');
      this.groups = {
        fel: new FelOperations(),
        fes: new FesOperations(),
        payloads: createPayloadsOperations(),
      };
      await this.refreshMode();
    } catch (error) {
      this.handleValue = null;
      this.groups = null;
      throw error;
    }
  }

  async refreshMode(): Promise<void> {
    if (this.handleValue === null) throw notOpened();
    this.modeValue = await callDevice<DeviceMode>('efex_get_device_mode');
    this.modeStrValue = await callDevice<string>('efex_get_device_mode_str');
  }

  async close(): Promise<void> {
    const handle = this.handleValue;
    if (handle === null) return;
    try {
      await callDevice('efex_close_device', { handle });
    } finally {
      this.handleValue = null;
      this.groups = null;
      this.modeValue = 'unknown';
      this.modeStrValue = '';
    }
  }
}

