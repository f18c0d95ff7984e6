import { PALETTES } from './palettes';
import {
  DERIVED_KEYS,
  PALETTE_KEYS,
  type DerivedColors,
  type DerivedKey,
  type PaletteKey,
  type ThemeDefinition,
  type ThemeFamily,
  type ThemePalette,
} from './types';

export const THEME_FAMILIES: ThemeFamily[] = [
  {
    id: 'catppuccin',
    name: 'Catppuccin',
    variants: [
      { name: 'Mocha', type: 'Dark' },
      { name: 'Macchiato', type: 'Dark' },
      { name: 'Frappé', type: 'Dark' },
      { name: 'Latte', type: 'Light' },
    ],
  },
  { id: 'dracula', name: 'Dracula', variants: [{ name: 'Dark', type: 'Dark' }, { name: 'Light', type: 'Light' }] },
  { id: 'github', name: 'GitHub Theme', variants: [{ name: 'Dark', type: 'Dark' }, { name: 'Light', type: 'Light' }] },
  { id: 'atom-one', name: 'Atom One', variants: [{ name: 'Dark', type: 'Dark' }, { name: 'Light', type: 'Light' }] },
  { id: 'arduino', name: 'Arduino', variants: [{ name: 'Dark', type: 'Dark' }, { name: 'Light', type: 'Light' }] },
  { id: 'velquist', name: 'Velquist', variants: [{ name: 'OwO', type: 'Light' }, { name: 'QwQ', type: 'Light' }] },
];

/** rgba() text of a "#rrggbb" colour; anything else is taken as black so a bad palette entry never breaks a style. */
export function withAlpha(color: string, opacity: number): string {
  const hex = color.startsWith('#') ? color.slice(1) : color;
  const valid = /^[0-9a-fA-F]{6}$/.test(hex);
  const channel = (i: number) => (valid ? parseInt(hex.slice(i, i + 2), 16) : 0);
  return `rgba(${channel(0)}, ${channel(2)}, ${channel(4)}, ${opacity})`;
}

const DERIVATION: Record<DerivedKey, [PaletteKey, number] | string> = {
  accentDim: ['accent', 0.733],
  accentMuted: ['accent', 0.25],
  accentSubtle: ['accent', 0.15],
  accentShadow: ['accent', 0.3],
  accentBorder: ['accent', 0.4],
  successDim: ['success', 0.2],
  successMuted: ['success', 0.25],
  successSubtle: ['success', 0.15],
  successShadow: ['success', 0.3],
  successBorder: ['success', 0.404],
  warningDim: ['warning', 0.2],
  warningMuted: ['warning', 0.25],
  warningSubtle: ['warning', 0.15],
  warningShadow: ['warning', 0.3],
  warningBorder: ['warning', 0.4],
  errorDim: ['error', 0.2],
  errorMuted: ['error', 0.25],
  errorSubtle: ['error', 0.15],
  errorShadow: ['error', 0.3],
  errorBorder: ['error', 0.4],
  overlayMuted: ['overlay0', 0.2],
  overlaySubtle: ['overlay0', 0.1],
  textSubtle: ['text', 0.1],
  modalOverlay: ['base', 0.5],
  modalOverlayDark: ['base', 0.7],
  editorOverlay: ['base', 0.8],
  shadowLg: 'rgba(0, 0, 0, 0.5)',
  shadowMd: 'rgba(0, 0, 0, 0.4)',
  shadowSm: 'rgba(0, 0, 0, 0.3)',
  progressIndeterminate: ['accent', 0.733],
};

export function deriveColors(palette: ThemePalette): DerivedColors {
  const derived = {} as DerivedColors;
  for (const key of DERIVED_KEYS) {
    const rule = DERIVATION[key];
    derived[key] = typeof rule === 'string' ? rule : withAlpha(palette[rule[0]], rule[1]);
  }
  return derived;
}

/** "accentHover" → "--color-accent-hover". */
export function colorVariableName(key: string): string {
  return '--color-' + key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
}

/** All 52 variables of a palette, palette colours first, in published order. */
export function colorVariables(palette: ThemePalette): [string, string][] {
  const derived = deriveColors(palette);
  return [
    ...PALETTE_KEYS.map((k): [string, string] => [colorVariableName(k), palette[k]]),
    ...DERIVED_KEYS.map((k): [string, string] => [colorVariableName(k), derived[k]]),
  ];
}

function themeId(familyId: string, variantName: string): string {
  return `${familyId}-${variantName.toLowerCase().replace(/\s+/g, '-')}`;
}

const ALL_THEMES: ThemeDefinition[] = THEME_FAMILIES.flatMap((family) =>
  family.variants.map((v) => {
    const id = themeId(family.id, v.name);
    const colors = PALETTES[id];
    return {
      id,
      name: family.name,
      variant: v.type === 'Dark' ? 'dark' : 'light',
      variantName: v.name,
      colors,
      derived: deriveColors(colors),
    } satisfies ThemeDefinition;
  }),
);

export function getAllThemes(): ThemeDefinition[] {
  return ALL_THEMES;
}

export function getThemeById(id: string): ThemeDefinition | undefined {
  return ALL_THEMES.find((t) => t.id === id);
}

export function getDefaultDarkTheme(): ThemeDefinition {
  return ALL_THEMES.find((t) => t.variant === 'dark')!;
}

export function getDefaultLightTheme(): ThemeDefinition {
  return ALL_THEMES.find((t) => t.variant === 'light')!;
}
