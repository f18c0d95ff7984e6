// The explorer page's composition: listing, navigation, file actions, paste, root, upload,
// the text editor's side and drag-and-drop.

import { useCallback, useEffect, useRef, useState } from 'react';
import {
  adbDeleteFile,
  adbGetSelectedDevice,
  adbListDirectory,
  adbPullFile,
  adbPullFolder,
  adbPushFile,
  adbRename,
  adbShellCommand,
  type AdbFileEntry,
} from '../device';
import { sleep } from '../formats';
import { t } from '../i18n';
import { dialog, getCurrentWindow, path } from '../platform';
import { isTextFile } from '../shell/fileTypes';
import { openWithDefaultApp } from './cache';
import { failureText, useAdbClipboard, useAdbDevices, useAdbServerStatus, useContextMenus, useFolderEditing } from './hooks';
import { childPath, lastComponent, localFileName, parentPathOf, pathPartsOf, shellQuote, sortListing } from './paths';
import type { TextEditorHandle } from './TextEditor';

const FIRST_SCAN_DELAY_MS = 500;
const ROOT_SETTLE_MS = 1000;

export function useAdbExplorer() {
  const [currentPath, setCurrentPath] = useState('/');
  const [files, setFiles] = useState<AdbFileEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [propertiesItem, setPropertiesItem] = useState<AdbFileEntry | null>(null);
  const [editingFile, setEditingFile] = useState<AdbFileEntry | null>(null);
  const [hasUnsavedChanges, setHasUnsavedChanges] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const editorRef = useRef<TextEditorHandle>(null);
  const selectedRef = useRef<string | null>(null);

  const listDirectory = useCallback(async (dir: string, serial?: string | null, keepError = false) => {
    const device = serial ?? selectedRef.current;
    if (!device) return;
    setLoading(true);
    try {
      const listing = await adbListDirectory(device, dir);
      setFiles(sortListing(listing.items));
      setCurrentPath(dir);
      if (!keepError) setError(null);
    } catch (failure) {
      setError(failureText('listDirectory', failure));
    } finally {
      setLoading(false);
    }
  }, []);

  const server = useAdbServerStatus();
  const devices = useAdbDevices(listDirectory, setLoading);
  const { selectedDevice } = devices;
  selectedRef.current = selectedDevice;
  const clipboardState = useAdbClipboard();
  const menus = useContextMenus();
  const folders = useFolderEditing(selectedDevice, currentPath, files, listDirectory);
  const running = server.serverStatus?.running === true;

  const { checkServerStatus } = server;
  const { setSelectedDevice, scanDevices, listDevices, selectDevice } = devices;
  useEffect(() => {
    void checkServerStatus();
    adbGetSelectedDevice()
      .then((serial) => serial && setSelectedDevice(serial))
      .catch(() => {});
  }, [checkServerStatus, setSelectedDevice]);

  const firstScanDone = useRef(false);
  useEffect(() => {
    if (!running || firstScanDone.current) return;
    const timer = setTimeout(() => {
      firstScanDone.current = true;
      void scanDevices('/');
    }, FIRST_SCAN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [running, scanDevices]);

  /** Runs one operation; its failure goes to the error bar with the given text. */
  const guarded = useCallback(
    (name: string, body: () => Promise<void>, withCause = true) =>
      body().catch((failure) => setError(withCause ? failureText(name, failure) : failureText(name))),
    [],
  );

  const refresh = useCallback(() => listDirectory(currentPath), [listDirectory, currentPath]);

  const openEntry = useCallback(
    (entry: AdbFileEntry, withCause: boolean) =>
      guarded(
        'open',
        async () => {
          await openWithDefaultApp(selectedDevice, entry);
          setError(null);
        },
        withCause,
      ),
    [guarded, selectedDevice],
  );

  const handleFileDoubleClick = useCallback(
    (entry: AdbFileEntry) => {
      if (entry.is_directory) return listDirectory(entry.path);
      if (isTextFile(entry.name)) {
        setEditingFile(entry);
        setError(null);
        return Promise.resolve();
      }
      return openEntry(entry, true);
    },
    [listDirectory, openEntry],
  );

  const closeEditor = useCallback(() => {
    if (editorRef.current && !editorRef.current.close()) return;
    setEditingFile(null);
    setHasUnsavedChanges(false);
  }, []);

  const onSaveSuccess = useCallback(() => {
    void refresh();
    setHasUnsavedChanges(false);
  }, [refresh]);

  const handleDownload = useCallback(
    (entry: AdbFileEntry) =>
      guarded(
        'download',
        async () => {
          const target = await dialog.save({
            defaultPath: await path.join(await path.downloadDir(), localFileName(entry.name)),
            filters: [{ name: t('adbExplorer.allFiles'), extensions: ['*'] }],
          });
          if (target && selectedDevice) await adbPullFile(selectedDevice, entry.path, target);
        },
        false,
      ),
    [guarded, selectedDevice],
  );

  const handleDownloadFolder = useCallback(
    (entry: AdbFileEntry) =>
      guarded('download', async () => {
        const target = await dialog.save({
          title: t('adbExplorer.selectExportPath'),
          defaultPath: `${await path.downloadDir()}/${localFileName(entry.name)}`,
        });
        if (target) await adbPullFolder(selectedDevice, entry.path, target);
      }),
    [guarded, selectedDevice],
  );

  const handleDelete = useCallback(
    (entry: AdbFileEntry) =>
      guarded('delete', async () => {
        await adbDeleteFile(selectedDevice, entry.path);
        await listDirectory(currentPath);
      }),
    [guarded, selectedDevice, listDirectory, currentPath],
  );

  const { clipboard, clearClipboard } = clipboardState;
  const handlePaste = useCallback(
    () =>
      guarded('paste', async () => {
        if (!clipboard || !selectedDevice) return;
        const destination = childPath(currentPath, clipboard.item.name);
        if (clipboard.type === 'cut') {
          await adbRename(selectedDevice, clipboard.item.path, destination);
          clearClipboard();
        } else {
          await adbShellCommand(selectedDevice, `cp -r ${shellQuote(clipboard.item.path)} ${shellQuote(destination)}`);
        }
        await listDirectory(currentPath);
      }),
    [guarded, clipboard, selectedDevice, currentPath, clearClipboard, listDirectory],
  );

  const handleRootWrapper = useCallback(async () => {
    if (!selectedDevice || devices.isRoot === true) return;
    try {
      await devices.handleRoot(selectedDevice);
      await sleep(ROOT_SETTLE_MS);
      const before = await listDevices(currentPath);
      if (before.length === 1) await selectDevice(before[0].serial);
      setError(null);
    } catch {
      setError(failureText('root'));
    }
  }, [selectedDevice, devices, listDevices, selectDevice, currentPath]);

  /** Pushes local paths one after the other into the current folder; the first failure stops. */
  const pushAll = useCallback(
    async (paths: string[], fallback: string) => {
      if (!selectedDevice) return;
      for (const local of paths) {
        await adbPushFile(selectedDevice, local, childPath(currentPath, lastComponent(local, fallback)));
      }
      await listDirectory(currentPath);
    },
    [selectedDevice, currentPath, listDirectory],
  );

  const handleUploadFile = useCallback(
    () =>
      guarded('upload', async () => {
        const choice = await dialog.open({ multiple: false, title: t('adbExplorer.selectFile') });
        if (choice) await pushAll([choice], 'file');
      }),
    [guarded, pushAll],
  );

  const handleUploadFolder = useCallback(
    () =>
      guarded('upload', async () => {
        const choice = await dialog.open({ multiple: false, directory: true, title: t('adbExplorer.selectFolder') });
        if (choice) await pushAll([choice], 'folder');
      }),
    [guarded, pushAll],
  );

  const handleDropUpload = useCallback(
    (paths: string[]) => guarded('upload', () => (paths.length > 0 ? pushAll(paths, 'file') : Promise.resolve())),
    [guarded, pushAll],
  );

  const contentShown = running;
  const dropRef = useRef(handleDropUpload);
  dropRef.current = handleDropUpload;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void getCurrentWindow()
      .onDragDropEvent((event) => {
        if (event.type === 'over') {
          if (contentShown) setDragOver(true);
        } else if (event.type === 'drop') {
          setDragOver(false);
          void dropRef.current(event.paths);
        } else {
          setDragOver(false);
        }
      })
      .then((unlisten) => (live ? (stop = unlisten) : unlisten()));
    return () => {
      live = false;
      stop?.();
    };
  }, [contentShown]);

  const handleNewFolderWrapper = useCallback(() => {
    menus.closeContextMenus();
    return guarded('createFolder', folders.handleNewFolder);
  }, [menus, guarded, folders.handleNewFolder]);

  const handleRenameFolderWithError = useCallback(
    (defaultName: string, typed: string) => guarded('rename', () => folders.handleRenameFolder(defaultName, typed)),
    [guarded, folders],
  );

  const handleRenameItemWithError = useCallback(
    (typed: string) => guarded('rename', () => folders.handleRenameItem(typed)),
    [guarded, folders],
  );

  const handleRenameWrapper = useCallback(
    (entry: AdbFileEntry) => {
      menus.closeContextMenus();
      folders.startRename(entry);
    },
    [menus, folders],
  );

  return {
    running,
    checkServerStatus,
    devices,
    currentPath,
    files,
    loading,
    error,
    setError,
    pathParts: pathPartsOf(currentPath),
    parentPath: parentPathOf(currentPath),
    listDirectory,
    refresh,
    clipboardState,
    menus,
    folders,
    propertiesItem,
    setPropertiesItem,
    editingFile,
    setEditingFile,
    hasUnsavedChanges,
    setHasUnsavedChanges,
    editorRef,
    closeEditor,
    onSaveSuccess,
    dragOver,
    handleFileDoubleClick,
    openEntry,
    handleDownload,
    handleDownloadFolder,
    handleDelete,
    handlePaste,
    handleRootWrapper,
    handleUploadFile,
    handleUploadFolder,
    handleDropUpload,
    handleNewFolderWrapper,
    handleRenameFolderWithError,
    handleRenameItemWithError,
    handleRenameWrapper,
  };
}
