import { beforeAll, describe, expect, it } from 'vitest';
import { changeLanguage, currentLanguage, initI18n, t } from '.';
import { detectLanguage } from './languages';
import { enUS } from './locales/en-US';
import { zhCN } from './locales/zh-CN';

describe('language detection', () => {
  it.each([
    ['stored code wins', ['en-US', 'zh-CN'], 'en-US'],
    ['nothing stored, browser en-GB', [null, 'en-GB', 'en'], 'en-US'],
    ['browser fr-FR only', [null, 'fr-FR', 'fr'], 'zh-CN'],
    ['browser zh-TW', [null, 'zh-TW'], 'zh-CN'],
    ['exact code later in the list beats a partial match earlier', [null, 'zh-TW', 'en-US'], 'en-US'],
    ['unsupported stored code falls through to the browser', ['fr', 'en-AU'], 'en-US'],
    ['stored bare language part', ['en'], 'en-US'],
    ['nothing at all', [null, undefined, ''], 'zh-CN'],
  ])('%s', (_name, candidates, expected) => {
    expect(detectLanguage(candidates)).toBe(expected);
  });
});

type Tree = { [key: string]: string | Tree };
function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === 'string') out.set(prefix + k, v);
    else for (const [kk, vv] of flatten(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

describe('translation tables', () => {
  const zh = flatten(zhCN);
  const en = flatten(enUS);
  const plain = (k: string) => k.replace(/_(one|other)$/, '');

  it('hold the same keys, en-US with two forms for each count-dependent text', () => {
    const plurals = [...en.keys()].filter((k) => k.endsWith('_one')).map(plain);
    expect(plurals).toHaveLength(8);
    expect(new Set([...en.keys()].map(plain))).toEqual(new Set(zh.keys()));
    for (const k of plurals) {
      expect(en.has(`${k}_other`)).toBe(true);
      expect(en.has(k)).toBe(false);
    }
  });

  it('use the same placeholders in both languages, except where the languages differ on purpose', () => {
    const differing = new Set([
      'genericFlash.flashCompleteMessage',
      'genericFlash.logicOffset.detectFailed',
      'genericFlash.logicOffset.noOffsetForStorage',
    ]);
    const names = (s: string) => [...s.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort().join(',');
    for (const [k, text] of en) {
      if (differing.has(plain(k))) continue;
      expect(`${k}: ${names(text)}`).toBe(`${k}: ${names(zh.get(plain(k))!)}`);
    }
  });
});

describe('lookups', () => {
  beforeAll(async () => {
    await initI18n();
  });

  it.each([
    ['zh-CN', 1, '发现 1 个设备'],
    ['zh-CN', 3, '发现 3 个设备'],
    ['en-US', 1, '1 device found'],
    ['en-US', 3, '3 devices found'],
    ['en-US', 0, '0 devices found'],
  ])('%s devicesFound with count %d', async (lng, count, expected) => {
    await changeLanguage(lng);
    expect(t('deviceScanner.devicesFound', { count })).toBe(expected);
  });

  it('fills placeholders without escaping, falls back to zh-CN, and shows unknown keys as themselves', async () => {
    await changeLanguage('en-US');
    expect(t('settings.update.available', { version: '1.2.0' })).toBe('New version available: 1.2.0');
    expect(t('flashManager.flashFailed', { error: '<b>&"' })).toBe('Flash failed: <b>&"');
    expect(t('no.such.key')).toBe('no.such.key');
    expect(t('tools.firmwareFlash.name')).toBe('Allwinner IMG Flash');
    expect(t('genericFlash.logicOffset.noOffsetForStorage', { type: 'nor', default: '0x0' })).toBe('No logic offset for storage type nor');
    await changeLanguage('zh-CN');
    expect(t('genericFlash.logicOffset.noOffsetForStorage', { type: 'nor', default: '0x0' })).toBe('当前存储类型没有逻辑偏移，使用默认值 0x0');
  });

  it('stores the chosen language under i18nextLng', async () => {
    await changeLanguage('en-US');
    expect(localStorage.getItem('i18nextLng')).toBe('en-US');
    expect(currentLanguage()).toBe('en-US');
    await changeLanguage('zh-CN');
    expect(localStorage.getItem('i18nextLng')).toBe('zh-CN');
  });
});
