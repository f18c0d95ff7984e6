import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import type { PartitionInfo } from '../formats';
import { downloadPartitionFromFile, downloadPartitionFromImage } from './download';

let shell: FakeShell;
afterEach(() => shell?.uninstall());

const partition: PartitionInfo = {
  name: 'boot',
  classname: 'DISK',
  address: 2n ** 32n - 40960n,
  length: 2n ** 33n,
  user_type: 0x8000,
  keydata: 0,
  readonly: false,
};
const request = { partition, dataOffset: 2n ** 40n + 3n, dataLength: 4194304, needVerify: true };

function progressEvent(bytes_written: number, total_bytes: number) {
  return { stage: 'Downloading boot', partition_name: 'boot', bytes_written, total_bytes };
}

describe('download client', () => {
  it('reports percentages and log lines while it runs and nothing after', async () => {
    shell = installFakeShell().on('download_partition', () => {
      shell.emit('download-progress', progressEvent(1048576, 4194304));
      shell.emit('download-progress', progressEvent(10, 0));
      shell.emit('download-progress', progressEvent(6, 4));
      shell.emit('download-log', { level: 'debug', message: 'chunk 1' });
      return { success: true, bytes_written: 5368709120, partition_name: 'boot' };
    });
    const seen: unknown[] = [];
    const outcome = await downloadPartitionFromImage('/fw.img', request, {
      onProgress: (stage, percent, name) => seen.push([stage, percent, name]),
      onLog: (level, message) => seen.push([level, message]),
    });
    expect(seen).toEqual([
      ['Downloading boot', 25, 'boot'],
      ['Downloading boot', 0, 'boot'],
      ['Downloading boot', 150, 'boot'],
      ['debug', 'chunk 1'],
    ]);
    expect(outcome).toEqual({ success: true, bytesWritten: 5368709120n, partitionName: 'boot' });
    expect(shell.listenerCount('download-progress') + shell.listenerCount('download-log')).toBe(0);
  });

  it('sends 64-bit fields as exact integers and leaves out an absent external path', async () => {
    shell = installFakeShell().on('download_partition', { success: false, bytes_written: 0, partition_name: 'boot' });
    const outcome = await downloadPartitionFromImage('/fw.img', request);
    expect(outcome.success).toBe(false);
    const args = shell.callsTo('download_partition')[0] as { partitionInfo: Record<string, unknown> };
    expect(args.partitionInfo).toEqual({
      partition: { ...partition, address: 4294926336, length: 2 ** 33 },
      data_offset: 2 ** 40 + 3,
      data_length: 4194304,
      need_verify: true,
    });
  });

  it('passes a rejection on as an error with its message only, and drops its listeners', async () => {
    shell = installFakeShell().on('download_partition_from_file', () => {
      throw { code: -1, name: 'FileOpen', message: 'Failed to open firmware file: denied' };
    });
    const error = (await downloadPartitionFromFile(
      { partition, filePath: '/x.bin', needVerify: false },
      { onProgress: () => {}, onLog: () => {} },
    ).catch((e: unknown) => e)) as Error;
    expect(error).toBeInstanceOf(Error);
    expect([error.name, error.message]).toEqual(['Error', 'Failed to open firmware file: denied']);
    expect(shell.listenerCount('download-progress') + shell.listenerCount('download-log')).toBe(0);
    expect(shell.callsTo('download_partition_from_file')[0]).toEqual({
      partitionInfo: { partition: { ...partition, address: 4294926336, length: 2 ** 33 }, file_path: '/x.bin', need_verify: false },
    });
  });

  it('ends the listeners that an earlier, still running call left behind', async () => {
    let release: (value: unknown) => void = () => {};
    shell = installFakeShell()
      .on('download_partition', () => new Promise((resolve) => (release = resolve)))
      .on('download_partition_from_file', { success: true, bytes_written: 0, partition_name: 'b' });
    const first: unknown[] = [];
    const running = downloadPartitionFromImage('/fw.img', request, { onProgress: (...a) => first.push(a) });
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.listenerCount('download-progress')).toBe(1);
    await downloadPartitionFromFile({ partition, filePath: '/y', needVerify: false });
    expect(shell.listenerCount('download-progress')).toBe(0);
    shell.emit('download-progress', progressEvent(1, 2));
    release({ success: true, bytes_written: 1, partition_name: 'boot' });
    await running;
    expect(first).toEqual([]);
  });
});
