// Reader of one "IMAGEWTY" firmware image. It indexes the header and the file records and
// reads single small items by range; partition data is never read here (the native download
// commands take it by offset and length), so an image of any size opens with one header
// read plus one read per record. A whole-item read of a record larger than its kind allows
// throws that item's size error instead of reading it.

import { errorMessage } from './util';
import {
  IMAGE_FILE_HEADER_SIZE,
  IMAGE_HEADER_SIZE,
  IMAGE_MAGIC,
  fileFields,
  numFiles,
  parseImageFileHeader,
  parseImageHeader,
  readImageMagic,
  type ImageFileHeader,
  type ImageHeader,
} from './imageHeader';
import { memorySource, type ImageSource } from './imageSource';
import { getItemDescription } from './imageItems';
import { openImageFile } from './imageFile';
import { itemSizeError } from './itemLimits';

export interface ImageFileEntry {
  filename: string;
  maintype: string;
  subtype: string;
  storedLength: number;
  originalLength: number;
  offset: number;
}

export interface ImageInfo {
  header: ImageHeader;
  files: ImageFileEntry[];
  isEncrypted: boolean;
}

export interface ImageFileInfo {
  offset: number;
  length: number;
}

class EncryptedImage {}

export class ImagePacker {
  private source: ImageSource | null = null;
  private imageHeader: ImageHeader | null = null;
  private fileHeaders: ImageFileHeader[] = [];
  private isEncrypted = false;
  private imageLoaded = false;
  private lastError: string | null = null;

  async loadImageFromPath(path: string): Promise<boolean> {
    await this.reset();
    let source: ImageSource | null = null;
    try {
      source = await openImageFile(path);
      await this.index(source);
      this.source = source;
      return true;
    } catch (error) {
      if (!(error instanceof EncryptedImage)) {
        console.error('Error loading image:', error);
        this.lastError = errorMessage(error);
      }
      if (source) await closeQuietly(source);
      this.imageLoaded = false;
      return false;
    }
  }

  /** Indexes an image held in memory; no file stays open, so item data reads yield null. */
  async loadImage(buffer: Uint8Array): Promise<boolean> {
    await this.reset();
    try {
      await this.index(memorySource(buffer));
      return true;
    } catch (error) {
      if (!(error instanceof EncryptedImage)) console.error('Error loading image:', error);
      this.imageLoaded = false;
      return false;
    }
  }

  // Every count and extent is checked against the file's size before it is used, so a
  // damaged record gives a clear error instead of a huge read or an item cut short.
  private async index(source: ImageSource): Promise<void> {
    const size = source.size;
    const head = await source.read(0, Math.min(IMAGE_HEADER_SIZE, size));
    if (readImageMagic(head) !== IMAGE_MAGIC) {
      this.isEncrypted = true;
      this.imageLoaded = false;
      console.warn('Image appears to be encrypted. Decryption is not supported in this version.');
      throw new EncryptedImage();
    }
    this.isEncrypted = false;
    if (head.length < IMAGE_HEADER_SIZE) {
      throw new Error(
        `Image file is truncated: its header needs ${IMAGE_HEADER_SIZE} bytes, the file has ${size}`,
      );
    }
    const header = parseImageHeader(head);
    const count = numFiles(header);
    const recordsEnd = IMAGE_HEADER_SIZE + count * IMAGE_FILE_HEADER_SIZE;
    if (recordsEnd > size) {
      throw new Error(
        `Image file is truncated: ${count} file records end at byte ${recordsEnd}, the file has ${size}`,
      );
    }
    const records: ImageFileHeader[] = [];
    for (let i = 0; i < count; i++) {
      const at = IMAGE_HEADER_SIZE + i * IMAGE_FILE_HEADER_SIZE;
      const record = parseImageFileHeader(
        await source.read(at, IMAGE_FILE_HEADER_SIZE),
        header.header_version,
      );
      const { filename, offset, originalLength } = fileFields(record);
      if (offset + originalLength > size) {
        throw new Error(
          `Image item "${filename}" (record ${i}) lies beyond the end of the file: ` +
            `offset ${offset} + length ${originalLength} > ${size} bytes`,
        );
      }
      records.push(record);
    }
    this.imageHeader = header;
    this.fileHeaders = records;
    this.imageLoaded = true;
  }

  isEncryptedImage(): boolean {
    return this.isEncrypted;
  }

  getLastError(): string | null {
    return this.lastError;
  }

  getImageHeader(): ImageHeader | null {
    return this.imageHeader;
  }

  getFileHeaders(): ImageFileHeader[] {
    return this.fileHeaders;
  }

  isLoaded(): boolean {
    return this.imageLoaded;
  }

  getImageInfo(): ImageInfo | null {
    if (!this.imageLoaded || !this.imageHeader) return null;
    return {
      header: this.imageHeader,
      files: this.fileHeaders.map((record) => {
        const { filename, storedLength, originalLength, offset } = fileFields(record);
        return {
          filename,
          maintype: record.maintype,
          subtype: record.subtype,
          storedLength,
          originalLength,
          offset,
        };
      }),
      isEncrypted: this.isEncrypted,
    };
  }

  checkFileByFilename(filename: string): boolean {
    return this.getFileHeaderByFilename(filename) !== null;
  }

  getFileHeaderByFilename(filename: string): ImageFileHeader | null {
    if (!this.imageLoaded) return null;
    return this.fileHeaders.find((record) => fileFields(record).filename === filename) ?? null;
  }

  /** maintype and subtype are compared whole, trailing spaces included. */
  getFileHeaderByMaintypeSubtype(maintype: string, subtype: string): ImageFileHeader | null {
    if (!this.imageLoaded) return null;
    return (
      this.fileHeaders.find((record) => record.maintype === maintype && record.subtype === subtype) ??
      null
    );
  }

  getFileInfoByFilename(filename: string): ImageFileInfo | null {
    return fileInfo(this.getFileHeaderByFilename(filename));
  }

  getFileInfoByMaintypeSubtype(maintype: string, subtype: string): ImageFileInfo | null {
    return fileInfo(this.getFileHeaderByMaintypeSubtype(maintype, subtype));
  }

  async getFileDataByFilename(filename: string): Promise<Uint8Array | null> {
    return this.readItem(this.getFileHeaderByFilename(filename), 0, null);
  }

  async getFileDataByMaintypeSubtype(maintype: string, subtype: string): Promise<Uint8Array | null> {
    return this.readItem(this.getFileHeaderByMaintypeSubtype(maintype, subtype), 0, null);
  }

  async getFileDataRangeByFilename(
    filename: string,
    start: number,
    length: number,
  ): Promise<Uint8Array | null> {
    return this.readItem(this.getFileHeaderByFilename(filename), start, length);
  }

  async getFileDataRangeByMaintypeSubtype(
    maintype: string,
    subtype: string,
    start: number,
    length: number,
  ): Promise<Uint8Array | null> {
    return this.readItem(this.getFileHeaderByMaintypeSubtype(maintype, subtype), start, length);
  }

  private async readItem(
    record: ImageFileHeader | null,
    start: number,
    length: number | null,
  ): Promise<Uint8Array | null> {
    if (!record) return null;
    const { filename, offset, originalLength } = fileFields(record);
    if (length === null) {
      const tooLarge = itemSizeError(filename, record.subtype, originalLength);
      if (tooLarge) throw tooLarge;
    }
    const take = length ?? originalLength;
    if (start < 0 || take < 0 || start + take > originalLength) return null;
    return this.readDataAtOffset(offset + start, take);
  }

  async readDataAtOffset(offset: number, length: number): Promise<Uint8Array | null> {
    if (!this.source) return null;
    try {
      return await this.source.read(offset, length);
    } catch (error) {
      console.error('Error reading data at offset:', error);
      return null;
    }
  }

  async freeImage(): Promise<void> {
    await this.closeSource();
    this.imageHeader = null;
    this.fileHeaders = [];
    this.imageLoaded = false;
    this.isEncrypted = false;
  }

  getFunctionBySubtype(subtype: string): string | null {
    return getItemDescription(subtype);
  }

  private async reset(): Promise<void> {
    this.lastError = null;
    await this.freeImage();
  }

  private async closeSource(): Promise<void> {
    const source = this.source;
    this.source = null;
    if (source) await closeQuietly(source);
  }
}

async function closeQuietly(source: ImageSource): Promise<void> {
  try {
    await source.close();
  } catch (error) {
    console.error('Error closing file:', error);
  }
}

function fileInfo(record: ImageFileHeader | null): ImageFileInfo | null {
  if (!record) return null;
  const { offset, originalLength } = fileFields(record);
  return { offset, length: originalLength };
}

/** The 16-character subtype under which a partition's download file is stored. */
export function buildSubtypeByFilename(filename: string): string {
  return `${filename.toUpperCase().replace('.', '_')}0000000000`.slice(0, 16);
}
