// Partition writes through the native download commands. Each call listens to the download
// events for its own duration only; the events carry no call identity, so callers run one
// download at a time.

import { errorMessage, type PartitionInfo } from '../formats';
import { fs, invoke, listen, type UnlistenFn } from '../platform';

export interface PartitionDownloadRequest {
  partition: PartitionInfo;
  /** Bytes into the firmware image. */
  dataOffset: number | bigint;
  dataLength: number | bigint;
  needVerify: boolean;
  externalFilePath?: string;
}

export interface ExternalFileDownloadRequest {
  partition: PartitionInfo;
  filePath: string;
  needVerify: boolean;
}

export interface DownloadCallbacks {
  onProgress?: (stage: string, percent: number, partitionName: string) => void;
  onLog?: (level: string, message: string) => void;
}

export interface PartitionDownloadOutcome {
  success: boolean;
  bytesWritten: bigint;
  partitionName: string;
}

interface DownloadProgress {
  stage: string;
  partition_name: string;
  bytes_written: number;
  total_bytes: number;
}

interface DownloadLog {
  level: string;
  message: string;
}

interface DownloadResult {
  success: boolean;
  bytes_written: number | bigint;
  partition_name: string;
}

function wirePartition(p: PartitionInfo): Record<string, unknown> {
  return {
    name: p.name,
    classname: p.classname,
    address: BigInt(p.address),
    length: BigInt(p.length),
    user_type: p.user_type,
    keydata: p.keydata,
    readonly: p.readonly,
  };
}

// One slot of each kind for the whole page: a new download ends the listeners of the last.
let progressSlot: UnlistenFn | null = null;
let logSlot: UnlistenFn | null = null;

function clearSlots(): void {
  progressSlot?.();
  logSlot?.();
  progressSlot = null;
  logSlot = null;
}

async function subscribe(callbacks: DownloadCallbacks | undefined): Promise<void> {
  clearSlots();
  const onProgress = callbacks?.onProgress;
  const onLog = callbacks?.onLog;
  if (onProgress) {
    progressSlot = await listen<DownloadProgress>('download-progress', ({ payload }) => {
      const total = Number(payload.total_bytes);
      const percent = total > 0 ? (Number(payload.bytes_written) * 100) / total : 0;
      onProgress(payload.stage, percent, payload.partition_name);
    });
  }
  if (onLog) {
    logSlot = await listen<DownloadLog>('download-log', ({ payload }) =>
      onLog(payload.level, payload.message),
    );
  }
}

async function runDownload(
  cmd: string,
  args: Record<string, unknown>,
  callbacks: DownloadCallbacks | undefined,
): Promise<PartitionDownloadOutcome> {
  try {
    await subscribe(callbacks);
    const answer = await invoke<DownloadResult>(cmd, args);
    return {
      success: answer.success,
      bytesWritten: BigInt(answer.bytes_written),
      partitionName: answer.partition_name,
    };
  } catch (rejection) {
    throw new Error(errorMessage(rejection));
  } finally {
    clearSlots();
  }
}

export function downloadPartitionFromImage(
  firmwarePath: string,
  request: PartitionDownloadRequest,
  callbacks?: DownloadCallbacks,
): Promise<PartitionDownloadOutcome> {
  const partitionInfo: Record<string, unknown> = {
    partition: wirePartition(request.partition),
    data_offset: BigInt(request.dataOffset),
    data_length: BigInt(request.dataLength),
    need_verify: request.needVerify,
  };
  if (request.externalFilePath !== undefined) {
    partitionInfo.external_file_path = request.externalFilePath;
  }
  return runDownload('download_partition', { partitionInfo, firmwarePath }, callbacks);
}

export function downloadPartitionFromFile(
  request: ExternalFileDownloadRequest,
  callbacks?: DownloadCallbacks,
): Promise<PartitionDownloadOutcome> {
  const partitionInfo = {
    partition: wirePartition(request.partition),
    file_path: request.filePath,
    need_verify: request.needVerify,
  };
  return runDownload('download_partition_from_file', { partitionInfo }, callbacks);
}

/** The size of a file that a partition is written from, as the file system reports it. */
export async function externalFileSize(path: string): Promise<bigint> {
  return BigInt((await fs.stat(path)).size);
}
