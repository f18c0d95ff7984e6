// State and operations of the ADB explorer. Every device operation is one ADB command of the
// native side; the page inspects none of their shell output, only whether the command failed.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import {
  adbCheckServer,
  adbListDevices,
  adbMakeDirectory,
  adbRename,
  adbRoot,
  adbSelectDevice,
  type AdbDevice,
  type AdbFileEntry,
  type AdbServerStatus,
} from '../device';
import { errorMessage } from '../formats';
import { t } from '../i18n';
import { childPath, nextNewFolderName } from './paths';

export type SetError = (error: string | null) => void;
export type ListDirectory = (path: string, serial?: string | null, keepError?: boolean) => Promise<void>;

/** "Failed to <what>: <cause>", the explorer's error bar text. */
export const failureText = (name: string, error?: unknown) =>
  error === undefined ? t(`adbExplorer.error.${name}`) : `${t(`adbExplorer.error.${name}`)}: ${errorMessage(error)}`;

export function useAdbServerStatus() {
  const [serverStatus, setServerStatus] = useState<AdbServerStatus | null>(null);
  const checking = useRef(false);
  const checkServerStatus = useCallback(async (): Promise<boolean> => {
    if (checking.current) return false;
    checking.current = true;
    try {
      const status = await adbCheckServer();
      setServerStatus(status);
      return status.running;
    } catch {
      return false;
    } finally {
      checking.current = false;
    }
  }, []);
  return { serverStatus, checkServerStatus };
}

export function useAdbDevices(listDirectory: ListDirectory, setLoading: (loading: boolean) => void) {
  const [devices, setDevices] = useState<AdbDevice[]>([]);
  const [selectedDevice, setSelectedDevice] = useState<string | null>(null);
  const [isRoot, setIsRoot] = useState<boolean | null>(null);
  const selectedRef = useRef(selectedDevice);
  selectedRef.current = selectedDevice;
  const devicesRef = useRef(devices);
  devicesRef.current = devices;

  const checkRoot = useCallback(async (serial: string) => {
    try {
      await adbRoot(serial);
      setIsRoot(true);
    } catch {
      setIsRoot(false);
    }
  }, []);

  // The throwing forms serve the root action, which must report a failed scan or selection;
  // the handlers of the page's own controls show nothing for either.
  const selectDevice = useCallback(
    async (serial: string) => {
      setLoading(true);
      try {
        await adbSelectDevice(serial);
        setSelectedDevice(serial);
        selectedRef.current = serial;
        await checkRoot(serial);
        await listDirectory('/', serial, true);
      } finally {
        setLoading(false);
      }
    },
    [checkRoot, listDirectory, setLoading],
  );

  const handleSelectDevice = useCallback(
    (serial: string) =>
      selectDevice(serial).catch(() => {
        // A failed selection shows nothing.
      }),
    [selectDevice],
  );

  /** Answers the device list as it stood before the scan. */
  const listDevices = useCallback(
    async (path: string): Promise<AdbDevice[]> => {
      const before = devicesRef.current;
      setLoading(true);
      try {
        const found = await adbListDevices();
        setDevices(found);
        const selected = selectedRef.current;
        if (found.length === 0) {
          setSelectedDevice(null);
          setIsRoot(null);
        } else if (selected && found.some((d) => d.serial === selected)) {
          await checkRoot(selected);
          await listDirectory(path, selected, true);
        } else if (selected) {
          setSelectedDevice(null);
          setIsRoot(null);
        } else if (found.length === 1) {
          await selectDevice(found[0].serial);
        }
      } finally {
        setLoading(false);
      }
      return before;
    },
    [checkRoot, selectDevice, listDirectory, setLoading],
  );

  const scanDevices = useCallback(
    async (path: string): Promise<AdbDevice[]> => {
      const before = devicesRef.current;
      try {
        return await listDevices(path);
      } catch {
        // A failed or late device list leaves the list as it was.
        return before;
      }
    },
    [listDevices],
  );

  return {
    devices,
    selectedDevice,
    setSelectedDevice,
    isRoot,
    handleSelectDevice,
    scanDevices,
    handleRoot: checkRoot,
    selectDevice,
    listDevices,
  };
}

export interface AdbClipboard {
  type: 'cut' | 'copy';
  item: AdbFileEntry;
  sourcePath: string;
}

export function useAdbClipboard() {
  const [clipboard, setClipboard] = useState<AdbClipboard | null>(null);
  const handleCut = useCallback((item: AdbFileEntry, sourcePath: string) => setClipboard({ type: 'cut', item, sourcePath }), []);
  const handleCopy = useCallback((item: AdbFileEntry, sourcePath: string) => setClipboard({ type: 'copy', item, sourcePath }), []);
  const clearClipboard = useCallback(() => setClipboard(null), []);
  return { clipboard, handleCut, handleCopy, clearClipboard };
}

export interface MenuPosition {
  x: number;
  y: number;
}

/** The menu's position moved so that the whole menu stays at least 8 px inside the window. */
export function fitMenu(position: MenuPosition, menu: { width: number; height: number }, window: { width: number; height: number }): MenuPosition {
  let { x, y } = position;
  if (x + menu.width > window.width) x = window.width - menu.width - 8;
  if (y + menu.height > window.height) y = window.height - menu.height - 8;
  return { x: Math.max(8, x), y: Math.max(8, y) };
}

export function useContextMenus() {
  const contextMenuRef = useRef<HTMLDivElement>(null);
  const [contextMenu, setContextMenu] = useState<{ position: MenuPosition; item: AdbFileEntry } | null>(null);
  const [backgroundContextMenu, setBackgroundContextMenu] = useState<MenuPosition | null>(null);

  const handleContextMenu = useCallback((event: ReactMouseEvent, item: AdbFileEntry) => {
    event.preventDefault();
    event.stopPropagation();
    setBackgroundContextMenu(null);
    setContextMenu({ position: { x: event.clientX, y: event.clientY }, item });
  }, []);
  const handleBackgroundContextMenu = useCallback((event: ReactMouseEvent) => {
    event.preventDefault();
    setContextMenu(null);
    setBackgroundContextMenu({ x: event.clientX, y: event.clientY });
  }, []);
  const closeContextMenus = useCallback(() => {
    setContextMenu(null);
    setBackgroundContextMenu(null);
  }, []);

  // Once drawn, the open menu is moved inside the window.
  useEffect(() => {
    const menu = contextMenuRef.current;
    if (!menu) return;
    const rect = menu.getBoundingClientRect();
    const fitted = fitMenu({ x: rect.left, y: rect.top }, rect, { width: window.innerWidth, height: window.innerHeight });
    menu.style.left = `${fitted.x}px`;
    menu.style.top = `${fitted.y}px`;
  }, [contextMenu, backgroundContextMenu]);

  useEffect(() => {
    if (!contextMenu && !backgroundContextMenu) return;
    const onClick = (event: MouseEvent) => {
      if (!contextMenuRef.current?.contains(event.target as Node)) closeContextMenus();
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, [contextMenu, backgroundContextMenu, closeContextMenus]);

  return {
    contextMenuRef,
    contextMenu,
    setContextMenu,
    backgroundContextMenu,
    setBackgroundContextMenu,
    handleContextMenu,
    handleBackgroundContextMenu,
    closeContextMenus,
  };
}

const FOCUS_DELAY_MS = 100;

export function useFolderEditing(serial: string | null, currentPath: string, files: AdbFileEntry[], listDirectory: ListDirectory) {
  const [newFolderName, setNewFolderName] = useState<string | null>(null);
  const [renamingItem, setRenamingItem] = useState<AdbFileEntry | null>(null);
  const newFolderInputRef = useRef<HTMLInputElement>(null);

  const focusField = () =>
    setTimeout(() => {
      newFolderInputRef.current?.focus();
      newFolderInputRef.current?.select();
    }, FOCUS_DELAY_MS);

  /** Creates the folder under its default name at once; the field only renames it. */
  const handleNewFolder = useCallback(async () => {
    if (!serial) return;
    const name = nextNewFolderName(files);
    await adbMakeDirectory(serial, childPath(currentPath, name));
    setNewFolderName(name);
    setRenamingItem(null);
    await listDirectory(currentPath);
    focusField();
  }, [serial, files, currentPath, listDirectory]);

  const startRename = useCallback((item: AdbFileEntry) => {
    setRenamingItem(item);
    setNewFolderName(null);
    focusField();
  }, []);

  const handleRenameFolder = useCallback(
    async (defaultName: string, typed: string) => {
      try {
        if (serial && typed.trim() !== '' && typed !== defaultName) {
          await adbRename(serial, childPath(currentPath, defaultName), childPath(currentPath, typed));
        }
      } finally {
        setNewFolderName(null);
        setRenamingItem(null);
        await listDirectory(currentPath);
      }
    },
    [serial, currentPath, listDirectory],
  );

  const handleRenameItem = useCallback(
    async (typed: string) => {
      const item = renamingItem;
      if (!item) return;
      if (typed.trim() === '' || typed === item.name || !serial) {
        setRenamingItem(null);
        return;
      }
      try {
        await adbRename(serial, item.path, childPath(currentPath, typed));
      } finally {
        setRenamingItem(null);
        await listDirectory(currentPath);
      }
    },
    [renamingItem, serial, currentPath, listDirectory],
  );

  return {
    newFolderName,
    setNewFolderName,
    renamingItem,
    setRenamingItem,
    newFolderInputRef,
    handleNewFolder,
    startRename,
    handleRenameFolder,
    handleRenameItem,
  };
}
