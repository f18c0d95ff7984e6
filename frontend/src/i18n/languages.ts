export interface SupportedLanguage {
  code: string;
  name: string;
  nativeName: string;
}

export const SUPPORTED_LANGUAGES: SupportedLanguage[] = [
  { code: 'zh-CN', name: '简体中文', nativeName: '简体中文' },
  { code: 'en-US', name: 'English', nativeName: 'English' },
];

export const DEFAULT_LANGUAGE = 'zh-CN';
export const LANGUAGE_STORAGE_KEY = 'i18nextLng';

/**
 * Picks the page's language from the stored code and the browser's preferred languages, in
 * that order: an exact supported code wins, then the first candidate whose language part
 * (en of en-GB) starts a supported code, else the default.
 */
export function detectLanguage(candidates: (string | null | undefined)[]): string {
  const present = candidates.filter((c): c is string => typeof c === 'string' && c.length > 0);
  const codes = SUPPORTED_LANGUAGES.map((l) => l.code);
  const exact = present.find((c) => codes.includes(c));
  if (exact) return exact;
  for (const candidate of present) {
    const part = candidate.split('-')[0];
    const match = codes.find((code) => code.startsWith(part));
    if (part && match) return match;
  }
  return DEFAULT_LANGUAGE;
}
