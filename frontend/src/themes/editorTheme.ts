import type { ThemePalette } from './types';

export interface EditorTokenRule {
  token: string;
  foreground: string;
  fontStyle?: string;
}

/** The shape the code editor takes for a colour theme. */
export interface EditorThemeData {
  base: 'vs' | 'vs-dark';
  inherit: boolean;
  rules: EditorTokenRule[];
  colors: Record<string, string>;
}

// token: [dark, light]
const TOKEN_COLORS: [string, string, string][] = [
  ['comment', '6c7086', '9ca0b0'],
  ['keyword', 'cba6f7', '8839ef'],
  ['keyword.control', 'cba6f7', '8839ef'],
  ['keyword.operator', '89dceb', '179299'],
  ['string', 'a6e3a1', '40a02b'],
  ['string.escape', 'f9e2af', 'df8e1d'],
  ['number', 'fab387', 'fe640b'],
  ['constant', 'fab387', 'fe640b'],
  ['constant.language', 'f38ba8', 'd20f39'],
  ['constant.numeric', 'fab387', 'fe640b'],
  ['type', '89b4fa', '1e66f5'],
  ['class', '89b4fa', '1e66f5'],
  ['interface', '89b4fa', '1e66f5'],
  ['struct', '89b4fa', '1e66f5'],
  ['enum', '94e2d5', '179299'],
  ['function', '89b4fa', '1e66f5'],
  ['function.call', '89b4fa', '1e66f5'],
  ['method', '89b4fa', '1e66f5'],
  ['variable', 'f5e0dc', 'dc8a78'],
  ['variable.parameter', 'f5c2e7', 'ea76cb'],
  ['variable.property', 'f5e0dc', 'dc8a78'],
  ['property', 'f5e0dc', 'dc8a78'],
  ['operator', '89dceb', '179299'],
  ['punctuation', '9399b2', '7c7f93'],
  ['delimiter', '9399b2', '7c7f93'],
  ['delimiter.bracket', '9399b2', '7c7f93'],
  ['tag', 'f38ba8', 'd20f39'],
  ['tag.id', 'fab387', 'fe640b'],
  ['tag.class', 'f9e2af', 'df8e1d'],
  ['attribute.name', 'f9e2af', 'df8e1d'],
  ['attribute.value', 'a6e3a1', '40a02b'],
  ['metatag', 'cba6f7', '8839ef'],
  ['regexp', 'f5c2e7', 'ea76cb'],
];

function paint(target: Record<string, string>, value: string, keys: string[]): void {
  for (const key of keys) target[key] = value;
}

export function buildEditorTheme(p: ThemePalette, dark: boolean): EditorThemeData {
  const rules = TOKEN_COLORS.map(([token, d, l]): EditorTokenRule =>
    token === 'comment'
      ? { token, foreground: dark ? d : l, fontStyle: 'italic' }
      : { token, foreground: dark ? d : l },
  );
  const c: Record<string, string> = {};
  paint(c, p.base, ['editor.background', 'editorGutter.background', 'input.background', 'searchEditor.textInputBackground']);
  paint(c, p.text, [
    'editor.foreground',
    'editorLineNumber.activeForeground',
    'menu.foreground',
    'menu.selectionForeground',
    'contextMenu.foreground',
    'contextMenu.selectionForeground',
    'input.foreground',
    'inputOption.activeForeground',
    'editorWidget.foreground',
    'editorSuggestWidget.foreground',
    'editorSuggestWidget.selectedForeground',
    'list.activeSelectionForeground',
    'list.inactiveSelectionForeground',
    'dropdown.foreground',
    'foreground',
  ]);
  paint(c, p.surface0, [
    'editor.lineHighlightBackground',
    'menu.background',
    'contextMenu.background',
    'editorWidget.background',
    'editorSuggestWidget.background',
    'dropdown.background',
  ]);
  paint(c, p.surface1, [
    'editorWhitespace.foreground',
    'editorIndentGuide.background',
    'editorOverviewRuler.border',
    'menu.selectionBackground',
    'menu.selectionBorder',
    'menu.separatorBackground',
    'menu.border',
    'contextMenu.selectionBackground',
    'contextMenu.selectionBorder',
    'widget.border',
    'input.border',
    'inputOption.activeBackground',
    'searchEditor.textInputBorder',
    'editorWidget.border',
    'editorSuggestWidget.selectedBackground',
    'editorSuggestWidget.border',
    'list.hoverBackground',
    'list.inactiveSelectionBackground',
    'dropdown.border',
  ]);
  paint(c, p.surface1 + '50', ['editor.inactiveSelectionBackground', 'editor.findMatchHighlightBackground']);
  paint(c, p.surface2, ['list.activeSelectionBackground']);
  paint(c, p.surface2 + '80', ['editor.selectionBackground', 'editor.findMatchBackground']);
  paint(c, p.surface2 + '50', ['editorBracketMatch.background']);
  paint(c, p.overlay0, [
    'editorLineNumber.foreground',
    'editorIndentGuide.activeBackground',
    'input.placeholderForeground',
    'descriptionForeground',
    'icon.foreground',
  ]);
  c['scrollbarSlider.background'] = p.overlay0 + '40';
  c['scrollbarSlider.hoverBackground'] = p.overlay0 + '60';
  c['scrollbarSlider.activeBackground'] = p.overlay0 + '80';
  paint(c, p.accent, [
    'editorBracketMatch.border',
    'inputOption.activeBorder',
    'editorSuggestWidget.highlightForeground',
    'list.highlightForeground',
    'focusBorder',
  ]);
  c['errorForeground'] = p.error;
  c['editorCursor.foreground'] = dark ? '#f5e0dc' : '#dc8a78';
  c['widget.shadow'] = dark ? '#00000080' : '#00000030';
  return { base: dark ? 'vs-dark' : 'vs', inherit: true, rules, colors: c };
}

export function editorThemeName(themeId: string): string {
  return `vantrel-${themeId}`;
}
