import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { adbPullFile, adbPushFile, type AdbFileEntry } from '../device';
import { errorMessage } from '../formats';
import { t } from '../i18n';
import { fs } from '../platform';
import { CodeEditor } from '../shell/CodeEditor';
import { languageForFile } from '../shell/fileTypes';
import { localCopyPath } from './cache';

export interface TextEditorHandle {
  save(): Promise<boolean>;
  hasUnsavedChanges(): boolean;
  close(): boolean;
}

interface Props {
  item: AdbFileEntry;
  selectedDevice: string | null;
  onSaveSuccess: () => void;
  setError: (error: string | null) => void;
  onChangesChange: (changed: boolean) => void;
}

/** UTF-8 with malformed sequences replaced and a leading byte-order mark dropped. */
export const decodeText = (bytes: Uint8Array) => new TextDecoder('utf-8').decode(bytes);

export const TextEditor = forwardRef<TextEditorHandle, Props>(function TextEditor(
  { item, selectedDevice, onSaveSuccess, setError, onChangesChange },
  ref,
) {
  const { t: tr } = useTranslation();
  const [content, setContent] = useState('');
  const [baseline, setBaseline] = useState('');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const changed = content !== baseline;
  const latest = useRef({ content, changed });
  latest.current = { content, changed };

  useEffect(() => onChangesChange(changed), [changed, onChangesChange]);

  useEffect(() => {
    if (!selectedDevice) return;
    let current = true;
    setLoading(true);
    setContent('');
    setBaseline('');
    void (async () => {
      try {
        const local = await localCopyPath(item);
        await adbPullFile(selectedDevice, item.path, local);
        const text = decodeText(await fs.readFile(local));
        if (!current) return;
        setContent(text);
        setBaseline(text);
      } catch (error) {
        if (current) setError(`${t('adbExplorer.error.open')}: ${errorMessage(error)}`);
      } finally {
        if (current) setLoading(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [item, selectedDevice, setError]);

  const save = useCallback(async (): Promise<boolean> => {
    const { content: text, changed: dirty } = latest.current;
    if (!selectedDevice || !dirty) return false;
    setSaving(true);
    try {
      const local = await localCopyPath(item);
      await fs.writeTextFile(local, text);
      await adbPushFile(selectedDevice, local, item.path);
      setBaseline(text);
      onSaveSuccess();
      setError(null);
      return true;
    } catch (error) {
      setError(`${t('adbExplorer.error.save')}: ${errorMessage(error)}`);
      return false;
    } finally {
      setSaving(false);
    }
  }, [item, selectedDevice, onSaveSuccess, setError]);

  useImperativeHandle(
    ref,
    () => ({
      save,
      hasUnsavedChanges: () => latest.current.changed,
      close: () => !latest.current.changed || window.confirm(t('adbExplorer.unsavedChanges')),
    }),
    [save],
  );

  return (
    <div className="nautilus-text-editor">
      {loading ? (
        <div className="nautilus-loading">
          <div className="nautilus-spinner" />
          <span>{tr('common.loading')}</span>
        </div>
      ) : (
        <CodeEditor value={content} onChange={setContent} language={languageForFile(item.name)} />
      )}
      {saving && (
        <div className="nautilus-editor-saving-overlay">
          <div className="nautilus-spinner" />
          <span>{tr('common.saving')}</span>
        </div>
      )}
    </div>
  );
});
