import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider, useTheme, type ThemeContextValue } from './ThemeProvider';

afterEach(cleanup);

function fakeColorScheme(prefersDark: boolean) {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query = {
    matches: prefersDark,
    addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.delete(l),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return (dark: boolean) => {
    query.matches = dark;
    listeners.forEach((l) => l({ matches: dark }));
  };
}

function renderProvider(props: Parameters<typeof ThemeProvider>[0]) {
  const seen: { current: ThemeContextValue | null } = { current: null };
  function Probe() {
    seen.current = useTheme();
    return null;
  }
  render(
    <ThemeProvider {...props}>
      <Probe />
    </ThemeProvider>,
  );
  return seen;
}

const root = document.documentElement;
const variable = (name: string) => root.style.getPropertyValue(name);

describe('ThemeProvider', () => {
  it('falls back to the variant default when the chosen id belongs to the other variant', () => {
    fakeColorScheme(true);
    const theme = renderProvider({ initialMode: 'light', initialThemeIdLight: 'dracula-dark' });
    expect(theme.current!.currentThemeId).toBe('dracula-dark');
    expect(theme.current!.currentColors.base).toBe('#eff1f5');
    expect(theme.current!.isDark).toBe(false);
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(variable('--color-base')).toBe('#eff1f5');
    expect(variable('--color-modal-overlay')).toBe('rgba(239, 241, 245, 0.5)');
  });

  it('follows the system colour scheme in system mode', () => {
    const switchSystem = fakeColorScheme(true);
    const theme = renderProvider({ initialMode: 'system', initialThemeIdDark: 'github-dark', initialThemeIdLight: 'velquist-qwq' });
    expect(variable('--color-base')).toBe('#0d1117');
    act(() => switchSystem(false));
    expect(theme.current!.effectiveVariant).toBe('light');
    expect(variable('--color-accent')).toBe('#3b82f6');
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it('changes mode and theme id on request and reports each change', () => {
    fakeColorScheme(false);
    const onThemeChange = vi.fn();
    const theme = renderProvider({ onThemeChange });
    act(() => theme.current!.setThemeId('catppuccin-frappé', 'dark'));
    expect(variable('--color-base')).toBe('#303446');
    act(() => theme.current!.setThemeMode('light'));
    expect(onThemeChange.mock.calls).toEqual([
      ['dark', 'catppuccin-frappé', 'catppuccin-latte'],
      ['light', 'catppuccin-frappé', 'catppuccin-latte'],
    ]);
    expect(theme.current!.availableThemes).toHaveLength(14);
  });

  it('refuses use outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Orphan() {
      useTheme();
      return null;
    }
    expect(() => render(<Orphan />)).toThrow('useTheme must be used within a ThemeProvider');
  });
});
