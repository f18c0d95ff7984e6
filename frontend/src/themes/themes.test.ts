import { describe, expect, it } from 'vitest';
import { buildEditorTheme, editorThemeName } from './editorTheme';
import { applyStoredTheme } from './headScript';
import { PALETTES } from './palettes';
import { colorVariables, deriveColors, getAllThemes, getDefaultDarkTheme, getDefaultLightTheme, getThemeById, withAlpha } from './themes';

describe('theme list', () => {
  it('lists the 14 themes in family and variant order with their variants', () => {
    expect(getAllThemes().map((t) => `${t.id}:${t.variant}:${t.name} - ${t.variantName}`)).toEqual([
      'catppuccin-mocha:dark:Catppuccin - Mocha',
      'catppuccin-macchiato:dark:Catppuccin - Macchiato',
      'catppuccin-frappé:dark:Catppuccin - Frappé',
      'catppuccin-latte:light:Catppuccin - Latte',
      'dracula-dark:dark:Dracula - Dark',
      'dracula-light:light:Dracula - Light',
      'github-dark:dark:GitHub Theme - Dark',
      'github-light:light:GitHub Theme - Light',
      'atom-one-dark:dark:Atom One - Dark',
      'atom-one-light:light:Atom One - Light',
      'arduino-dark:dark:Arduino - Dark',
      'arduino-light:light:Arduino - Light',
      'velquist-owo:light:Velquist - OwO',
      'velquist-qwq:light:Velquist - QwQ',
    ]);
    expect(getDefaultDarkTheme().id).toBe('catppuccin-mocha');
    expect(getDefaultLightTheme().id).toBe('catppuccin-latte');
    expect(getThemeById('Catppuccin-Mocha')).toBeUndefined();
  });

  // One row per theme, columns picked across the palette so that a shifted row or column shows.
  it.each([
    ['catppuccin-mocha', '#1e1e2e', '#6c7086', '#74a8f8', '#f38ba8', '#585b70'],
    ['catppuccin-macchiato', '#24273a', '#6e738d', '#7ba2e8', '#ed8796', '#5b6078'],
    ['catppuccin-frappé', '#303446', '#737994', '#7b9fe0', '#e78284', '#626880'],
    ['dracula-dark', '#282a36', '#6272a4', '#b088f0', '#ff5555', '#5a5e75'],
    ['github-dark', '#0d1117', '#484f58', '#4c8ed9', '#f85149', '#30363d'],
    ['atom-one-dark', '#282c34', '#5c6370', '#4fa3e5', '#e06c75', '#5c6370'],
    ['arduino-dark', '#1e1e1e', '#6a6a6a', '#00b4b4', '#f14c4c', '#4a4a4a'],
    ['catppuccin-latte', '#eff1f5', '#9ca0b0', '#1a58db', '#d20f39', '#acb0be'],
    ['dracula-light', '#f8f8f2', '#9a9a94', '#7a4eb8', '#d44040', '#c8c8c2'],
    ['github-light', '#ffffff', '#8c959f', '#0550ae', '#cf222e', '#d0d7de'],
    ['atom-one-light', '#fafafa', '#a0a0a0', '#3868e0', '#e45649', '#d4d4d4'],
    ['arduino-light', '#ffffff', '#6a6a6a', '#007a80', '#f14c4c', '#e0e0e0'],
    ['velquist-owo', '#ffffff', '#f0a0c0', '#ff5a8d', '#ff6b6b', '#ffc0d9'],
    ['velquist-qwq', '#ffffff', '#9cb8e8', '#2563eb', '#ef4444', '#c2dfff'],
  ])('%s palette', (id, base, overlay0, accentHover, error, interactiveActive) => {
    const c = getThemeById(id)!.colors;
    expect([c.base, c.overlay0, c.accentHover, c.error, c.interactiveActive]).toEqual([base, overlay0, accentHover, error, interactiveActive]);
    expect(Object.keys(c)).toHaveLength(22);
    for (const v of Object.values(c)) expect(v).toMatch(/^#[0-9a-f]{6}$/);
  });
});

describe('derived colours', () => {
  it.each([
    ['#89b4fa', 0.25, 'rgba(137, 180, 250, 0.25)'],
    ['89b4fa', 0.25, 'rgba(137, 180, 250, 0.25)'],
    ['#fff', 0.25, 'rgba(0, 0, 0, 0.25)'],
    ['#zzzzzz', 0.5, 'rgba(0, 0, 0, 0.5)'],
    ['#FFFFFF', 0.1, 'rgba(255, 255, 255, 0.1)'],
  ])('withAlpha(%s, %s)', (color, opacity, expected) => {
    expect(withAlpha(color, opacity)).toBe(expected);
  });

  it('derives the 30 colours with their odd opacities', () => {
    const d = deriveColors(PALETTES['catppuccin-mocha']);
    expect(Object.keys(d)).toHaveLength(30);
    expect(d.accentDim).toBe('rgba(137, 180, 250, 0.733)');
    expect(d.successBorder).toBe('rgba(166, 227, 161, 0.404)');
    expect(d.errorDim).toBe('rgba(243, 139, 168, 0.2)');
    expect(d.overlaySubtle).toBe('rgba(108, 112, 134, 0.1)');
    expect(d.modalOverlayDark).toBe('rgba(30, 30, 46, 0.7)');
    expect(d.shadowMd).toBe('rgba(0, 0, 0, 0.4)');
    expect(d.progressIndeterminate).toBe(d.accentDim);
  });

  it('publishes 52 variables with kebab-case names', () => {
    const vars = new Map(colorVariables(PALETTES['github-light']));
    expect(vars.size).toBe(52);
    expect(vars.get('--color-surface0')).toBe('#f6f8fa');
    expect(vars.get('--color-accent-text')).toBe('#ffffff');
    expect(vars.get('--color-interactive-active')).toBe('#d0d7de');
    expect(vars.get('--color-modal-overlay')).toBe('rgba(255, 255, 255, 0.5)');
    expect(vars.get('--color-shadow-lg')).toBe('rgba(0, 0, 0, 0.5)');
  });
});

describe('editor theme', () => {
  it('builds the light theme for github-light', () => {
    const theme = buildEditorTheme(getThemeById('github-light')!.colors, false);
    expect(editorThemeName('github-light')).toBe('vantrel-github-light');
    expect(theme.base).toBe('vs');
    expect(theme.inherit).toBe(true);
    expect(theme.colors['editor.background']).toBe('#ffffff');
    expect(theme.colors['editor.selectionBackground']).toBe('#d0d7de80');
    expect(theme.colors['scrollbarSlider.hoverBackground']).toBe('#8c959f60');
    expect(theme.colors['editorCursor.foreground']).toBe('#dc8a78');
    expect(theme.rules).toContainEqual({ token: 'comment', foreground: '9ca0b0', fontStyle: 'italic' });
    expect(theme.rules).toContainEqual({ token: 'keyword', foreground: '8839ef' });
    expect(theme.rules).toHaveLength(33);
  });

  it('builds the dark theme on vs-dark with the dark token colours', () => {
    const theme = buildEditorTheme(PALETTES['dracula-dark'], true);
    expect(theme.base).toBe('vs-dark');
    expect(theme.rules).toContainEqual({ token: 'regexp', foreground: 'f5c2e7' });
    expect(theme.colors['widget.shadow']).toBe('#00000080');
    expect(theme.colors['focusBorder']).toBe('#bd93f9');
  });
});

describe('head script', () => {
  const run = (stored: Record<string, string>, prefersDark = false) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    window.matchMedia = ((q: string) => ({ matches: prefersDark && q.includes('dark') })) as unknown as typeof window.matchMedia;
    const root = document.documentElement;
    root.removeAttribute('style');
    applyStoredTheme(PALETTES);
    return { theme: root.getAttribute('data-theme'), base: root.style.getPropertyValue('--color-base'), hover: root.style.getPropertyValue('--color-accent-hover'), derived: root.style.getPropertyValue('--color-accent-dim') };
  };

  it.each([
    ['nothing stored', {}, false, 'dark', '#1e1e2e'],
    ['light mode', { 'app-theme': 'light', 'app-theme-id-light': 'github-light' }, false, 'light', '#ffffff'],
    ['light mode with a dark id', { 'app-theme': 'light', 'app-theme-id-light': 'dracula-dark' }, false, 'light', '#282a36'],
    ['unknown id', { 'app-theme-id-dark': 'no-such-theme' }, false, 'dark', '#1e1e2e'],
    ['system preferring dark', { 'app-theme': 'system', 'app-theme-id-dark': 'github-dark' }, true, 'dark', '#0d1117'],
    ['system preferring light', { 'app-theme': 'system' }, false, 'light', '#eff1f5'],
  ])('%s', (_name, stored, prefersDark, theme, base) => {
    const r = run(stored, prefersDark);
    expect(r.theme).toBe(theme);
    expect(r.base).toBe(base);
    expect(r.hover).not.toBe('');
    expect(r.derived).toBe('');
  });
});
