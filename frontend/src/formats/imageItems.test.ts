import { beforeAll, describe, expect, it } from 'vitest';
import { changeLanguage, initI18n } from '../i18n';
import { IMAGE_ITEMS, getItemDescription } from './index';

beforeAll(async () => {
  await initI18n();
});

describe('image item table', () => {
  it('describes items by subtype in the current language', async () => {
    await changeLanguage('en-US');
    expect(getItemDescription('FES_1-0000000000')).toBe('DDR Initialization BIN');
    expect(getItemDescription('1234567890___MBR')).toBe('MBR Partition Table');
    expect(getItemDescription('NOPE')).toBeNull();
    await changeLanguage('zh-CN');
    expect(getItemDescription('FES_1-0000000000')).not.toBe('DDR Initialization BIN');
  });

  it('has 17 unique subtypes with 8- and 16-character types', () => {
    expect(new Set(IMAGE_ITEMS.map((item) => item.subtype)).size).toBe(17);
    expect(IMAGE_ITEMS.every((item) => item.maintype.length === 8 && item.subtype.length === 16)).toBe(true);
  });
});
