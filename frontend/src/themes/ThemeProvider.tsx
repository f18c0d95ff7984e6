import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { colorVariables, getAllThemes, getDefaultDarkTheme, getDefaultLightTheme, getThemeById } from './themes';
import type { ThemeDefinition, ThemeMode, ThemePalette, ThemeVariant } from './types';

export interface ThemeContextValue {
  themeMode: ThemeMode;
  effectiveVariant: ThemeVariant;
  currentThemeId: string;
  currentColors: ThemePalette;
  isDark: boolean;
  setThemeMode: (mode: ThemeMode) => void;
  setThemeId: (id: string, variant: ThemeVariant) => void;
  availableThemes: ThemeDefinition[];
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    // A view that cannot be asked is treated as dark, the application's default look.
    return true;
  }
}

/** The theme that is drawn for an effective variant: the chosen one when it fits, else the variant's default. */
export function resolveAppliedTheme(themeId: string, variant: ThemeVariant): ThemeDefinition {
  const chosen = getThemeById(themeId);
  if (chosen && chosen.variant === variant) return chosen;
  return variant === 'dark' ? getDefaultDarkTheme() : getDefaultLightTheme();
}

export function applyThemeToRoot(theme: ThemeDefinition, root: HTMLElement = document.documentElement): void {
  for (const [name, value] of colorVariables(theme.colors)) root.style.setProperty(name, value);
  root.setAttribute('data-theme', theme.variant);
}

export interface ThemeProviderProps {
  children?: ReactNode;
  initialMode?: ThemeMode;
  initialThemeIdDark?: string;
  initialThemeIdLight?: string;
  onThemeChange?: (mode: ThemeMode, darkId: string, lightId: string) => void;
}

export function ThemeProvider({
  children,
  initialMode = 'dark',
  initialThemeIdDark = 'catppuccin-mocha',
  initialThemeIdLight = 'catppuccin-latte',
  onThemeChange,
}: ThemeProviderProps) {
  const [themeMode, setMode] = useState<ThemeMode>(initialMode);
  const [darkId, setDarkId] = useState(initialThemeIdDark);
  const [lightId, setLightId] = useState(initialThemeIdLight);
  const [systemVariant, setSystemVariant] = useState<ThemeVariant>(() => (systemPrefersDark() ? 'dark' : 'light'));
  const availableThemes = useMemo(() => getAllThemes(), []);

  useEffect(() => {
    let query: MediaQueryList;
    try {
      query = window.matchMedia(DARK_QUERY);
    } catch {
      return;
    }
    const follow = (e: MediaQueryListEvent) => setSystemVariant(e.matches ? 'dark' : 'light');
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);

  const effectiveVariant: ThemeVariant = themeMode === 'system' ? systemVariant : themeMode;
  const currentThemeId = effectiveVariant === 'dark' ? darkId : lightId;
  const applied = resolveAppliedTheme(currentThemeId, effectiveVariant);

  // Before paint, so a theme change never shows one frame of the old colours.
  useLayoutEffect(() => {
    applyThemeToRoot(applied);
  }, [applied]);

  const setThemeMode = useCallback(
    (mode: ThemeMode) => {
      setMode(mode);
      onThemeChange?.(mode, darkId, lightId);
    },
    [onThemeChange, darkId, lightId],
  );
  const setThemeId = useCallback(
    (id: string, variant: ThemeVariant) => {
      if (variant === 'dark') setDarkId(id);
      else setLightId(id);
      onThemeChange?.(themeMode, variant === 'dark' ? id : darkId, variant === 'dark' ? lightId : id);
    },
    [onThemeChange, themeMode, darkId, lightId],
  );

  const value = useMemo<ThemeContextValue>(
    () => ({
      themeMode,
      effectiveVariant,
      currentThemeId,
      currentColors: applied.colors,
      isDark: applied.variant === 'dark',
      setThemeMode,
      setThemeId,
      availableThemes,
    }),
    [themeMode, effectiveVariant, currentThemeId, applied, setThemeMode, setThemeId, availableThemes],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used within a ThemeProvider');
  return value;
}
