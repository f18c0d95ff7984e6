import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
import CssWorker from 'monaco-editor/language/css/css.worker?worker';
import HtmlWorker from 'monaco-editor/language/html/html.worker?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker?worker';
import TsWorker from 'monaco-editor/language/typescript/ts.worker?worker';
import { workerKindFor, type EditorWorkerKind } from './editorWorkerKind';

const workers: Record<EditorWorkerKind, new () => Worker> = {
  json: JsonWorker,
  css: CssWorker,
  html: HtmlWorker,
  typescript: TsWorker,
  editor: EditorWorker,
};

export function editorWorkerFor(label: string): Worker {
  return new workers[workerKindFor(label)]();
}

/** Installs the hook the editor asks for its background workers; every worker comes from the page's own files. */
export function installEditorWorkers(): void {
  (self as unknown as { MonacoEnvironment: unknown }).MonacoEnvironment = {
    getWorker: (_workerId: string, label: string) => editorWorkerFor(label),
  };
}
