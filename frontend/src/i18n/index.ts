import i18n from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { enUS } from './locales/en-US';
import { zhCN } from './locales/zh-CN';
import { DEFAULT_LANGUAGE, LANGUAGE_STORAGE_KEY, SUPPORTED_LANGUAGES, detectLanguage } from './languages';

export { SUPPORTED_LANGUAGES, DEFAULT_LANGUAGE } from './languages';

function readStoredLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

function browserLanguages(): string[] {
  const nav = window.navigator as Navigator & { userLanguage?: string };
  return [...(nav.languages ?? []), nav.userLanguage ?? '', nav.language ?? ''];
}

const detector = new LanguageDetector();
detector.addDetector({
  name: 'quorvane',
  lookup: () => detectLanguage([readStoredLanguage(), ...browserLanguages()]),
});

let initialised: Promise<unknown> | null = null;

/** Sets up the translation tables and detects the language; runs once, before any component draws. */
export function initI18n(): Promise<unknown> {
  initialised ??= i18n
    .use(detector)
    .use(initReactI18next)
    .init({
      resources: {
        'zh-CN': { translation: zhCN },
        'en-US': { translation: enUS },
      },
      fallbackLng: DEFAULT_LANGUAGE,
      supportedLngs: SUPPORTED_LANGUAGES.map((l) => l.code),
      load: 'currentOnly',
      interpolation: { escapeValue: false },
      returnNull: false,
      detection: {
        order: ['quorvane'],
        caches: ['localStorage'],
        lookupLocalStorage: LANGUAGE_STORAGE_KEY,
      },
      react: { useSuspense: false },
    });
  return initialised;
}

/** The page-wide translation function for code outside components. */
export function t(key: string, values?: Record<string, unknown>): string {
  return String(i18n.t(key, values as never));
}

/** Switches every text at once and remembers the choice under "i18nextLng". */
export function changeLanguage(code: string): Promise<unknown> {
  return i18n.changeLanguage(code);
}

export function currentLanguage(): string {
  return i18n.language;
}

export { i18n };
