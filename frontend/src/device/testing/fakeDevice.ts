// A scripted board behind the fake shell, for tests of the clients and the flashing workflow.
// It answers every efex_, download_ and adb_ command the workflow sends, keeps FEL memory,
// re-enumerates in FES mode once U-Boot is started (or in FEL mode after "reboot efex"), and
// renders each recorded call as one short line so that a test can compare whole sequences.

import { installFakeShell, type FakeShell, type RecordedCall } from '../../platform/testing';
import type { DeviceMode, EfexDeviceInfo, VerifyResult } from '../deviceSession';
import { VERIFY_VALID_FLAG } from '../deviceSession';

const MODE_STRINGS: Record<string, string> = {
  null: 'DEVICE_MODE_NULL',
  fel: 'DEVICE_MODE_FEL',
  srv: 'DEVICE_MODE_SRV',
  update_cool: 'DEVICE_MODE_UPDATE_COOL',
  update_hot: 'DEVICE_MODE_UPDATE_HOT',
  unknown: 'UNKNOWN_DEVICE_MODE',
};

export const DEVICE_NOT_FOUND = { code: -11, name: 'UsbDeviceNotFound', message: 'Device not found' };
export const VALID = (media_crc = 0): VerifyResult => ({ flag: VERIFY_VALID_FLAG, fes_crc: 0, media_crc });

export interface DeviceScript {
  /** The mode the board answers in; "absent" answers every device command with not found. */
  mode?: DeviceMode | 'absent';
  chipVersion?: number;
  bus?: number;
  port?: number;
  /** DRAM polls answered before the FES program reports; 0 means the first poll sees the flag. */
  dramPollsBeforeReady?: number;
  /** The flag the FES program reports (1 = DRAM failed). */
  dramInitFlag?: number;
  /** After U-Boot starts (or "reboot efex"), mode reads that fail before the new mode answers. */
  reconnectAfter?: number;
  /** The mode the board comes back in after U-Boot starts. */
  modeAfterUboot?: DeviceMode;
  /** The mode the board comes back in after "reboot efex". */
  modeAfterReboot?: DeviceMode;
  storageType?: number;
  secureMode?: number;
  flashSectors?: number;
  /** Verification answers by tag, used in turn; valid with status 0 once a list runs out. */
  verify?: Record<number, VerifyResult[]>;
  /** Progress events sent during each download, as fractions of its length. */
  downloadSteps?: number[];
  /** A download's answer; success unless this says otherwise. */
  downloadAnswer?: (name: string) => { success: boolean } | { reject: unknown };
  toolModeRejects?: boolean;
  adbDevices?: Array<{ serial: string; state: string }>;
  /** Called before each device command; whatever it throws is that command's rejection. */
  fault?: (cmd: string, args: Record<string, unknown>) => void;
}

export interface FakeDevice {
  shell: FakeShell;
  script: DeviceScript;
  mode: DeviceMode | 'absent';
  /** Bytes written to FEL memory, by address. */
  felWrites: Map<number, Uint8Array>;
  /** One line per recorded call, without the event subscriptions. */
  trace(): string[];
  uninstall(): void;
}

const bytesOf = (value: unknown): Uint8Array => Uint8Array.from(value as number[]);
const hex = (value: unknown): string => `0x${Number(value).toString(16)}`;

const TAG_NAMES: Record<number, string> = {
  0x7f00: 'dram',
  0x7f01: 'mbr',
  0x7f02: 'boot1',
  0x7f03: 'boot0',
  0x7f04: 'erase',
  0x7ff0: 'ext4_ubifs',
};

/** One call as a short line: the command and the arguments that matter to a reader. */
export function describeCall({ cmd, args }: RecordedCall): string {
  const a = args as Record<string, unknown>;
  switch (cmd) {
    case 'efex_fel_write':
      return `${cmd} ${hex(a.addr)} ${(a.data as number[]).length}B`;
    case 'efex_fel_read':
      return `${cmd} ${hex(a.addr)} ${String(a.len)}B`;
    case 'efex_fel_exec':
      return `${cmd} ${hex(a.addr)}`;
    case 'efex_set_fel_timeout':
    case 'efex_set_fes_timeout':
      return `${cmd} ${String(a.timeoutSecs)}`;
    case 'efex_fes_down':
      return `${cmd} ${TAG_NAMES[Number(a.dataType)] ?? String(a.dataType)} ${(a.buf as number[]).length}B`;
    case 'efex_fes_verify_status':
      return `${cmd} ${TAG_NAMES[Number(a.tag)]}`;
    case 'efex_fes_tool_mode':
      return `${cmd} ${String(a.toolMode)} ${String(a.nextMode)}`;
    case 'efex_select_device':
      return `${cmd} ${String(a.bus)} ${String(a.port)}`;
    case 'download_partition':
    case 'download_partition_from_file': {
      const info = a.partitionInfo as { partition: { name: string } };
      return `${cmd} ${info.partition.name}`;
    }
    case 'adb_shell_command':
      return `${cmd} ${String(a.command)}`;
    default:
      return cmd;
  }
}

export function installFakeDevice(script: DeviceScript = {}): FakeDevice {
  const shell = installFakeShell();
  let handles = 0;
  let dramPolls = 0;
  let execs = 0;
  let absentReads = 0;
  let pendingMode: DeviceMode | null = null;
  const verifyQueues = new Map<number, VerifyResult[]>(
    Object.entries(script.verify ?? {}).map(([tag, list]) => [Number(tag), [...list]]),
  );

  const device: FakeDevice = {
    shell,
    script,
    mode: script.mode ?? 'fel',
    felWrites: new Map(),
    trace: () => shell.calls.filter((c) => !c.cmd.startsWith('plugin:')).map(describeCall),
    uninstall: () => shell.uninstall(),
  };

  /** The board leaves the bus and comes back in `mode` after a few failed mode reads. */
  function reenumerate(mode: DeviceMode): void {
    device.mode = 'absent';
    pendingMode = mode;
    absentReads = script.reconnectAfter ?? 0;
  }

  const present = (cmd: string, args: Record<string, unknown>) => {
    script.fault?.(cmd, args);
    if (device.mode === 'absent') {
      if (pendingMode && cmd === 'efex_get_device_mode' && absentReads-- <= 0) {
        device.mode = pendingMode;
        pendingMode = null;
      } else {
        throw DEVICE_NOT_FOUND;
      }
    }
  };
  const on = (cmd: string, handler: (args: Record<string, unknown>) => unknown) =>
    shell.on(cmd, (args) => {
      present(cmd, args);
      return handler(args);
    });
  const plain = (cmd: string, handler: (args: Record<string, unknown>) => unknown) =>
    shell.on(cmd, (args) => {
      script.fault?.(cmd, args);
      return handler(args);
    });

  plain('efex_open_device', () => handles++);
  plain('efex_close_device', () => null);
  plain('efex_select_device', () => null);
  plain('efex_set_fel_timeout', () => null);
  plain('efex_set_fes_timeout', () => null);
  plain('efex_scan_devices', () => {
    if (device.mode === 'absent') throw DEVICE_NOT_FOUND;
    const info: EfexDeviceInfo = {
      chip_version: script.chipVersion ?? 0x1890,
      mode: device.mode,
      mode_str: MODE_STRINGS[device.mode],
      bus: script.bus ?? 1,
      port: script.port ?? 4,
    };
    return [info];
  });
  on('efex_get_device_mode', () => device.mode);
  on('efex_get_device_mode_str', () => MODE_STRINGS[device.mode]);
  on('efex_fel_write', ({ addr, data }) => {
    device.felWrites.set(Number(addr), bytesOf(data));
    return null;
  });
  on('efex_fel_exec', () => {
    execs++;
    if (execs === 2) reenumerate(script.modeAfterUboot ?? 'srv');
    return null;
  });
  on('efex_fel_read', ({ len }) => {
    const block = new Uint8Array(Number(len));
    if (dramPolls++ >= (script.dramPollsBeforeReady ?? 0)) {
      new DataView(block.buffer).setUint32(0, script.dramInitFlag ?? 2, true);
    }
    return Array.from(block);
  });
  on('efex_fes_query_secure', () => script.secureMode ?? 0);
  on('efex_fes_query_storage', () => script.storageType ?? 2);
  on('efex_fes_probe_flash_size', () => script.flashSectors ?? 0x1d5a000);
  on('efex_fes_down', () => null);
  on('efex_fes_verify_status', ({ tag }) => verifyQueues.get(Number(tag))?.shift() ?? VALID());
  on('efex_fes_tool_mode', () => {
    if (script.toolModeRejects) throw { code: -13, name: 'UsbTransfer', message: 'USB transfer failed' };
    return null;
  });

  const download = (args: Record<string, unknown>) => {
    const info = args.partitionInfo as { partition: { name: string }; data_length?: number };
    const name = info.partition.name;
    const total = Number(info.data_length ?? 1000);
    for (const step of script.downloadSteps ?? [1]) {
      shell.emit('download-progress', {
        stage: `Downloading ${name}`,
        partition_name: name,
        bytes_written: Math.round(total * step),
        total_bytes: total,
      });
    }
    shell.emit('download-log', { level: 'debug', message: `wrote ${name}` });
    const answer = script.downloadAnswer?.(name) ?? { success: true };
    if ('reject' in answer) throw answer.reject;
    return { success: answer.success, bytes_written: total, partition_name: name };
  };
  on('download_partition', download);
  on('download_partition_from_file', download);

  plain('adb_list_devices', () => script.adbDevices ?? []);
  plain('adb_shell_command', ({ command }) => {
    if (command === 'reboot efex') reenumerate(script.modeAfterReboot ?? 'fel');
    return '';
  });
  return device;
}
