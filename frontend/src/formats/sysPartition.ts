// The sys_partition text: the partitions with their sizes and the image item holding each
// one's data. The parser is tolerant: it never rejects a text, it skips what it does not know.

import { decodeConfigText } from './configText';
import { parseKeyValue as parseSharedKeyValue, type KeyValue } from './parse';

export interface SysPartitionEntry {
  name: string;
  /** Sectors of 512 bytes; a value that is not a number stays text. */
  size: number | string;
  downloadfile: string;
  user_type: number | string;
  keydata: boolean;
  encrypt: boolean;
  verify: boolean;
  ro: boolean;
  /** Set by the sector-flash editor when the user picks a file of their own. */
  customFilePath?: string;
}

/** The value's own text, without surrounding double quotes, whatever it reads as. */
function valueText(line: string): string {
  const raw = line.slice(line.indexOf('=') + 1).trim();
  return raw.startsWith('"') && raw.endsWith('"') ? raw.slice(1, -1) : raw;
}

const isFlag = (value: string | number): boolean => value !== 0;

export class SysPartitionParser {
  private mbrSize: number | string = 0;
  private partitions: SysPartitionEntry[] = [];

  parseFromData(data: Uint8Array): boolean {
    return this.parseFromContent(decodeConfigText(data));
  }

  /** Adds to what earlier calls found; `clear` starts over. */
  parseFromContent(content: string): boolean {
    let inPartition = false;
    let inMbr = false;
    let current = this.createEmptyPartition();
    for (const rawLine of content.split(/\r?\n/)) {
      const line = rawLine.trim();
      if (line === '' || line.startsWith(';') || line.startsWith('//')) continue;
      if (line === '[partition_start]') {
        inPartition = true;
        inMbr = false;
      } else if (line === '[mbr]') {
        inMbr = true;
        inPartition = false;
      } else if (line === '[partition]') {
        inMbr = false;
        if (current.name) this.partitions.push(current);
        current = this.createEmptyPartition();
        inPartition = true;
      } else if (inMbr) {
        const kv = this.parseKeyValue(line);
        if (kv?.key === 'size') this.mbrSize = kv.value;
      } else if (inPartition && (current.name || line.includes('name'))) {
        this.parsePartitionLine(line, current);
      }
    }
    if (inPartition && current.name) this.partitions.push(current);
    return true;
  }

  clear(): void {
    this.mbrSize = 0;
    this.partitions = [];
  }

  createEmptyPartition(): SysPartitionEntry {
    return {
      name: '',
      size: 0,
      downloadfile: '',
      user_type: 0,
      keydata: false,
      encrypt: false,
      verify: false,
      ro: false,
    };
  }

  parseKeyValue(line: string): KeyValue | null {
    return parseSharedKeyValue(line);
  }

  parsePartitionLine(line: string, entry: SysPartitionEntry): void {
    const kv = this.parseKeyValue(line);
    if (!kv) return;
    switch (kv.key) {
      case 'name':
        entry.name = valueText(line);
        break;
      case 'downloadfile':
        entry.downloadfile = valueText(line);
        break;
      case 'size':
        entry.size = kv.value;
        break;
      case 'user_type':
        entry.user_type = kv.value;
        break;
      case 'keydata':
      case 'encrypt':
      case 'verify':
      case 'ro':
        entry[kv.key] = isFlag(kv.value);
        break;
    }
  }

  getMbrSize(): number | string {
    return this.mbrSize;
  }

  getPartitions(): SysPartitionEntry[] {
    return this.partitions;
  }

  getPartitionByName(name: string): SysPartitionEntry | null {
    return this.partitions.find((entry) => entry.name === name) ?? null;
  }

  isPartitionNameExists(name: string): boolean {
    return this.getPartitionByName(name) !== null;
  }

  dumpToJson(): string {
    return JSON.stringify({ mbr_size: this.mbrSize, partitions: this.partitions }, null, 2);
  }
}
