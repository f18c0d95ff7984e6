// Stand-in for the shell's code editor until it lands: the same props, shown as plain text.
export interface SourceViewProps {
  value: string;
  language: string;
  readOnly?: boolean;
  height?: string;
}

export function SourceView({ value, language, height }: SourceViewProps) {
  return (
    <pre className="code-editor-fallback" data-language={language} style={{ height, overflow: 'auto', margin: 0 }}>
      {value}
    </pre>
  );
}
