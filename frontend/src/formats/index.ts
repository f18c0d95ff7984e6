// The firmware formats that the page reads itself, for the device clients, the flashing
// workflow and the pages.
export * from './bytes';
export * from './crc32';
export * from './format';
export * from './parse';
export * from './util';
export * from './layout';
export * from './imageSource';
export * from './imageFile';
export * from './imageHeader';
export * from './imagePacker';
export * from './imageItems';
export * from './bootEnums';
export * from './bootHeaders';
export * from './sunxiMbr';
export * from './mbrBuilder';
export * from './sysPartition';
export * from './sysConfig';
export * from './fdt';
export * from './dtbFinder';
export * from './flashMap';
