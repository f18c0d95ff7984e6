export type EditorWorkerKind = 'json' | 'css' | 'html' | 'typescript' | 'editor';

/** Which of the five bundled worker scripts serves an editor language label. */
export function workerKindFor(label: string): EditorWorkerKind {
  switch (label) {
    case 'json':
      return 'json';
    case 'css':
    case 'scss':
    case 'less':
      return 'css';
    case 'html':
    case 'handlebars':
    case 'razor':
      return 'html';
    case 'typescript':
    case 'javascript':
      return 'typescript';
    default:
      return 'editor';
  }
}
