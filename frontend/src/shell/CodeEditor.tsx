import { useEffect, useRef } from 'react';
import type * as Monaco from 'monaco-editor';
import { buildEditorTheme, editorThemeName } from '../themes/editorTheme';
import { useTheme } from '../themes/ThemeProvider';
import { getThemeById } from '../themes/themes';

export interface CodeEditorProps {
  value: string;
  onChange?: (value: string) => void;
  language?: string;
  readOnly?: boolean;
  height?: string;
  className?: string;
}

type MonacoModule = typeof Monaco;

// The editor is large; it is fetched from the page's own files the first time one is shown.
let monacoLoading: Promise<MonacoModule> | null = null;
function loadMonaco(): Promise<MonacoModule> {
  monacoLoading ??= import('monaco-editor');
  return monacoLoading;
}

/** Defines the editor theme of a theme id under its editor name; an unknown id defines nothing. */
export function registerEditorTheme(monaco: MonacoModule, themeId: string): void {
  const theme = getThemeById(themeId);
  if (theme) monaco.editor.defineTheme(editorThemeName(themeId), buildEditorTheme(theme.colors, theme.variant === 'dark'));
}

export function CodeEditor({ value, onChange, language = 'plaintext', readOnly = false, height = '100%', className }: CodeEditorProps) {
  const { currentThemeId } = useTheme();
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Monaco.editor.IStandaloneCodeEditor | null>(null);
  const monacoRef = useRef<MonacoModule | null>(null);
  const latest = useRef({ value, onChange, language, readOnly, currentThemeId });
  latest.current = { value, onChange, language, readOnly, currentThemeId };

  useEffect(() => {
    let disposed = false;
    void loadMonaco().then((monaco) => {
      if (disposed || !host.current) return;
      monacoRef.current = monaco;
      const now = latest.current;
      registerEditorTheme(monaco, now.currentThemeId);
      const instance = monaco.editor.create(host.current, {
        value: now.value,
        language: now.language,
        readOnly: now.readOnly,
        theme: editorThemeName(now.currentThemeId),
        minimap: { enabled: true, renderCharacters: false, showSlider: 'always' },
        find: { addExtraSpaceOnTop: true },
        fixedOverflowWidgets: true,
        automaticLayout: true,
      });
      instance.onDidChangeModelContent(() => latest.current.onChange?.(instance.getValue() ?? ''));
      editor.current = instance;
    });
    return () => {
      disposed = true;
      editor.current?.dispose();
      editor.current = null;
    };
  }, []);

  useEffect(() => {
    const instance = editor.current;
    if (instance && instance.getValue() !== value) instance.setValue(value);
  }, [value]);

  useEffect(() => {
    const model = editor.current?.getModel();
    if (model && monacoRef.current) monacoRef.current.editor.setModelLanguage(model, language);
  }, [language]);

  useEffect(() => {
    editor.current?.updateOptions({ readOnly });
  }, [readOnly]);

  useEffect(() => {
    const monaco = monacoRef.current;
    if (!monaco) return;
    registerEditorTheme(monaco, currentThemeId);
    monaco.editor.setTheme(editorThemeName(currentThemeId));
  }, [currentThemeId]);

  return (
    <div className={['code-editor', className].filter(Boolean).join(' ')} style={{ height }}>
      <div ref={host} className="code-editor-host" />
    </div>
  );
}
