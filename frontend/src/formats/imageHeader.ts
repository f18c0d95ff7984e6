// Layout of the "IMAGEWTY" container: the 1,024-byte image header and the 1,024-byte
// file records that follow it. Every number is an unsigned 32-bit little-endian word.

import { readCString, readU32LE } from './bytes';
import { layoutSize, readFields, text, u32, type FieldSpec } from './layout';

export const IMAGE_MAGIC = 'IMAGEWTY';
export const IMAGE_HEADER_SIZE = 1024;
export const IMAGE_FILE_HEADER_SIZE = 1024;
export const IMAGE_HEADER_VERSION_3 = 0x300;
export const IMAGE_HEADER_VERSION_1 = 0x100;
export const MAINTYPE_LENGTH = 8;
export const SUBTYPE_LENGTH = 16;
export const FILENAME_LENGTH = 256;

const HEADER_COMMON: FieldSpec[] = [
  text('magic', 8),
  u32('header_version'),
  u32('header_size'),
  u32('ram_base'),
  u32('version'),
  u32('image_size'),
  u32('image_header_size'),
];
const HEADER_TAIL = [
  'pid', 'vid', 'hardware_id', 'firmware_id', 'val1', 'val1024', 'num_files',
  'val1024_2', 'val0', 'val0_2', 'val0_3', 'val0_4',
].map(u32);
const HEADER_V3: FieldSpec[] = [u32('unknown'), ...HEADER_TAIL];
const HEADER_V1: FieldSpec[] = HEADER_TAIL;

const FILE_COMMON: FieldSpec[] = [
  u32('filename_len'),
  u32('total_header_size'),
  text('maintype', MAINTYPE_LENGTH),
  text('subtype', SUBTYPE_LENGTH),
];
const FILE_V3: FieldSpec[] = [
  u32('unknown_0'),
  text('filename', FILENAME_LENGTH),
  u32('stored_length'),
  u32('pad1'),
  u32('original_length'),
  u32('pad2'),
  u32('offset'),
];
const FILE_V1: FieldSpec[] = [
  u32('unknown_3'),
  u32('stored_length'),
  u32('original_length'),
  u32('offset'),
  u32('unknown'),
  text('filename', FILENAME_LENGTH),
];

export interface ImageHeaderV1 {
  pid: number;
  vid: number;
  hardware_id: number;
  firmware_id: number;
  val1: number;
  val1024: number;
  num_files: number;
  val1024_2: number;
  val0: number;
  val0_2: number;
  val0_3: number;
  val0_4: number;
}

export interface ImageHeaderV3 extends ImageHeaderV1 {
  unknown: number;
}

export interface ImageHeader {
  magic: string;
  header_version: number;
  header_size: number;
  ram_base: number;
  version: number;
  image_size: number;
  image_header_size: number;
  v3?: ImageHeaderV3;
  v1?: ImageHeaderV1;
}

export interface ImageFileHeaderV3 {
  unknown_0: number;
  filename: string;
  stored_length: number;
  pad1: number;
  original_length: number;
  pad2: number;
  offset: number;
}

export interface ImageFileHeaderV1 {
  unknown_3: number;
  stored_length: number;
  original_length: number;
  offset: number;
  unknown: number;
  filename: string;
}

export interface ImageFileHeader {
  filename_len: number;
  total_header_size: number;
  maintype: string;
  subtype: string;
  v3?: ImageFileHeaderV3;
  v1?: ImageFileHeaderV1;
}

export function readImageMagic(bytes: Uint8Array): string {
  return readCString(bytes.subarray(0, IMAGE_MAGIC.length));
}

/** Throws "Unknown header version: <n>" for a version other than 1 or 3. */
export function parseImageHeader(bytes: Uint8Array): ImageHeader {
  const headerVersion = readU32LE(bytes, 8);
  if (headerVersion !== IMAGE_HEADER_VERSION_3 && headerVersion !== IMAGE_HEADER_VERSION_1) {
    throw new Error(`Unknown header version: ${headerVersion}`);
  }
  const header = readFields<ImageHeader>(bytes, 0, HEADER_COMMON);
  const at = layoutSize(HEADER_COMMON);
  if (headerVersion === IMAGE_HEADER_VERSION_3) header.v3 = readFields(bytes, at, HEADER_V3);
  else header.v1 = readFields(bytes, at, HEADER_V1);
  return header;
}

/** The record's layout follows the image header's version. */
export function parseImageFileHeader(bytes: Uint8Array, headerVersion: number): ImageFileHeader {
  const record = readFields<ImageFileHeader>(bytes, 0, FILE_COMMON);
  const at = layoutSize(FILE_COMMON);
  if (headerVersion === IMAGE_HEADER_VERSION_3) record.v3 = readFields(bytes, at, FILE_V3);
  else record.v1 = readFields(bytes, at, FILE_V1);
  return record;
}

export function numFiles(header: ImageHeader): number {
  return (header.v3 ?? header.v1)?.num_files ?? 0;
}

/** The version-dependent fields of a record; "" and zeros when the record has none. */
export function fileFields(fileHeader: ImageFileHeader): {
  filename: string;
  storedLength: number;
  originalLength: number;
  offset: number;
} {
  const part = fileHeader.v3 ?? fileHeader.v1;
  return {
    filename: part?.filename ?? '',
    storedLength: part?.stored_length ?? 0,
    originalLength: part?.original_length ?? 0,
    offset: part?.offset ?? 0,
  };
}
