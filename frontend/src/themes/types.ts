/** Palette keys in their published order. */
export const PALETTE_KEYS = [
  'base',
  'mantle',
  'crust',
  'surface0',
  'surface1',
  'surface2',
  'overlay0',
  'overlay1',
  'overlay2',
  'text',
  'subtext0',
  'subtext1',
  'accent',
  'accentHover',
  'accentText',
  'success',
  'warning',
  'error',
  'border',
  'interactive',
  'interactiveHover',
  'interactiveActive',
] as const;

export type PaletteKey = (typeof PALETTE_KEYS)[number];
export type ThemePalette = Record<PaletteKey, string>;

export type ThemeVariant = 'dark' | 'light';
export type ThemeMode = ThemeVariant | 'system';

export interface ThemeFamily {
  id: string;
  name: string;
  variants: { name: string; type: 'Dark' | 'Light' }[];
}

export const DERIVED_KEYS = [
  'accentDim',
  'accentMuted',
  'accentSubtle',
  'accentShadow',
  'accentBorder',
  'successDim',
  'successMuted',
  'successSubtle',
  'successShadow',
  'successBorder',
  'warningDim',
  'warningMuted',
  'warningSubtle',
  'warningShadow',
  'warningBorder',
  'errorDim',
  'errorMuted',
  'errorSubtle',
  'errorShadow',
  'errorBorder',
  'overlayMuted',
  'overlaySubtle',
  'textSubtle',
  'modalOverlay',
  'modalOverlayDark',
  'editorOverlay',
  'shadowLg',
  'shadowMd',
  'shadowSm',
  'progressIndeterminate',
] as const;

export type DerivedKey = (typeof DERIVED_KEYS)[number];
export type DerivedColors = Record<DerivedKey, string>;

export interface ThemeDefinition {
  id: string;
  name: string;
  variant: ThemeVariant;
  variantName: string;
  colors: ThemePalette;
  derived: DerivedColors;
}
