// State and operations of the FEL toolbox: device scan and selection, memory read, save and
// write, DRAM initialisation from an image's FES program, jump, and the disassembly of a dump.

import { useCallback, useEffect, useRef, useState } from 'react';
import { DeviceSession, EfexError, errorText, type EfexDeviceInfo } from '../device';
import { initDRAM } from '../flash/felStage';
import { ImagePacker, deviceDisplayName, errorMessage, getFesData, parseNumber, toHex } from '../formats';
import { usePopupState } from '../hooks/usePopupState';
import { t } from '../i18n';
import { dialog, fs, invoke } from '../platform';
import type { DisasmInstruction } from './hexDump';

export type ToolboxLogLevel = 'INFO' | 'OKAY' | 'WARN' | 'ERRO';

export interface ToolboxLogEntry {
  time: Date;
  level: string;
  message: string;
}

/** Entries kept before a new one is appended. */
export const TOOLBOX_LOG_KEEP = 200;
export const MAX_READ_LENGTH = 65536;

/** The log with one more entry: the newest TOOLBOX_LOG_KEEP entries and the new one. */
export const appendLogEntry = (log: ToolboxLogEntry[], entry: ToolboxLogEntry): ToolboxLogEntry[] => [
  ...log.slice(-TOOLBOX_LOG_KEEP),
  entry,
];

const isTimeout = (error: unknown) => error instanceof EfexError && error.isTimeout();
const lm = (name: string, values?: Record<string, unknown>) => t(`efelGui.logMessages.${name}`, values);

/** A typed address, or null when it does not read as a number. */
export function parseAddress(text: string): number | null {
  const value = parseNumber(text);
  return value === null || Number.isNaN(value) ? null : value;
}

export function parseReadLength(text: string): number | null {
  const value = parseAddress(text);
  return value === null || value <= 0 || value > MAX_READ_LENGTH ? null : value;
}

/** The proposed dump file name follows the typed address, not the address of the data. */
export const memoryFileName = (addressText: string) => `memory_${addressText.replace('0x', '')}.bin`;

interface DisasmResult {
  instructions: DisasmInstruction[];
  error: string | null;
}

export function useFelToolbox() {
  const [devices, setDevices] = useState<EfexDeviceInfo[]>([]);
  const [selectedDevice, setSelectedDevice] = useState<EfexDeviceInfo | null>(null);
  const [session, setSession] = useState<DeviceSession | null>(null);
  const [scanning, setScanning] = useState(false);
  const [busy, setBusy] = useState(false);
  const [timedOut, setTimedOut] = useState(false);
  const [readAddressText, setReadAddressText] = useState('0x00000000');
  const [readLengthText, setReadLengthText] = useState('256');
  const [writeAddressText, setWriteAddressText] = useState('0x00000000');
  const [jumpAddressText, setJumpAddressText] = useState('0x00000000');
  const [writeFilePath, setWriteFilePath] = useState<string | null>(null);
  const [imageFilePath, setImageFilePath] = useState<string | null>(null);
  const [memoryData, setMemoryData] = useState<Uint8Array | null>(null);
  const [memoryBaseAddress, setMemoryBaseAddress] = useState(0);
  const [disasmArch, setDisasmArch] = useState('off');
  const [instructions, setInstructions] = useState<DisasmInstruction[]>([]);
  const [log, setLog] = useState<ToolboxLogEntry[]>([]);
  const { popup, showPopup, hidePopup } = usePopupState('error');
  const selectedRef = useRef(selectedDevice);
  selectedRef.current = selectedDevice;

  const addLog = useCallback((level: string, message: string) => {
    setLog((current) => appendLogEntry(current, { time: new Date(), level, message }));
  }, []);

  const felReady = session !== null && session.mode === 'fel';

  /** Marks a failed device operation: a time-out shows on the badge, any other failure clears it. */
  const noteFailure = useCallback((error: unknown) => setTimedOut(isTimeout(error)), []);

  const scan = useCallback(async () => {
    setScanning(true);
    addLog('INFO', lm('scanning'));
    try {
      const found = await DeviceSession.scanDevices();
      setDevices(found);
      if (found.length === 1) {
        try {
          await DeviceSession.selectDevice(found[0].bus, found[0].port);
          setSelectedDevice(found[0]);
        } catch (error) {
          addLog('WARN', lm('selectDeviceFailed', { error: errorText(error) }));
        }
      } else {
        if (found.length === 0 || selectedRef.current) await DeviceSession.clearSelectedDevice().catch(() => {});
        setSelectedDevice(null);
      }
      setSession(null);
      setMemoryData(null);
      if (found.length === 0) addLog('WARN', lm('noDeviceFound'));
      else addLog('OKAY', lm('devicesFound', { count: found.length }));
    } catch (error) {
      noteFailure(error);
      addLog('ERRO', lm('scanFailed', { error: errorMessage(error) }));
      if (isTimeout(error)) showPopup('error', t('efelGui.popup.timeoutTitle'), t('efelGui.popup.scanTimeoutMsg'));
    } finally {
      setScanning(false);
    }
  }, [addLog, noteFailure, showPopup]);

  const selectRow = useCallback(
    async (device: EfexDeviceInfo) => {
      try {
        await DeviceSession.selectDevice(device.bus, device.port);
        setSelectedDevice(device);
      } catch (error) {
        addLog('ERRO', lm('selectDeviceFailed', { error: errorMessage(error) }));
      }
    },
    [addLog],
  );

  useEffect(() => {
    if (!selectedDevice) {
      setSession(null);
      setMemoryData(null);
      setTimedOut(false);
      return;
    }
    // A set-up that a newer selection overtook must not install its session.
    let current = true;
    void (async () => {
      try {
        await DeviceSession.selectDevice(selectedDevice.bus, selectedDevice.port);
        const opened = new DeviceSession();
        await opened.open();
        await opened.refreshMode();
        if (!current) return;
        setSession(opened);
        setTimedOut(false);
        addLog('OKAY', lm('selected', { name: deviceDisplayName(selectedDevice.chip_version), mode: opened.modeStr }));
      } catch (error) {
        if (!current) return;
        addLog('ERRO', lm('initFailed', { error: errorMessage(error) }));
        setSession(null);
        if (isTimeout(error)) {
          setTimedOut(true);
          addLog('WARN', lm('initTimeout'));
          showPopup('error', t('efelGui.popup.timeoutTitle'), t('efelGui.popup.initTimeoutMsg'));
        }
      }
    })();
    return () => {
      current = false;
    };
  }, [selectedDevice, addLog, showPopup]);

  /** Runs one device operation under the busy flag; failures are logged with the given key. */
  const deviceOperation = useCallback(
    async (failKey: string, body: (session: DeviceSession) => Promise<void>, onFailure?: () => void) => {
      if (!session) {
        addLog('ERRO', lm('selectDeviceFirst'));
        return;
      }
      setBusy(true);
      try {
        await body(session);
      } catch (error) {
        noteFailure(error);
        addLog('ERRO', lm(failKey, { error: errorMessage(error) }));
        onFailure?.();
      } finally {
        setBusy(false);
      }
    },
    [session, addLog, noteFailure],
  );

  const checkedAddress = useCallback(
    (text: string): number | null => {
      const address = parseAddress(text);
      if (address === null) addLog('ERRO', lm('invalidAddress'));
      return address;
    },
    [addLog],
  );

  const readMemory = useCallback(async () => {
    if (!session) return addLog('ERRO', lm('selectDeviceFirst'));
    const address = checkedAddress(readAddressText);
    if (address === null) return;
    const length = parseReadLength(readLengthText);
    if (length === null) return addLog('ERRO', lm('invalidLength'));
    await deviceOperation(
      'readFailed',
      async (s) => {
        addLog('INFO', lm('readMemory', { addr: toHex(address), len: length }));
        const bytes = await s.fel.read(address, length);
        setMemoryData(bytes);
        setMemoryBaseAddress(address);
        addLog('OKAY', lm('readSuccess', { len: bytes.length }));
      },
      () => setMemoryData(null),
    );
  }, [session, readAddressText, readLengthText, addLog, checkedAddress, deviceOperation]);

  const saveMemory = useCallback(async () => {
    if (!memoryData) return addLog('ERRO', lm('noDataToSave'));
    try {
      const path = await dialog.save({
        title: t('efelGui.memoryRead.saveTitle'),
        defaultPath: memoryFileName(readAddressText),
        filters: [{ name: 'Binary', extensions: ['bin'] }],
      });
      if (!path) return;
      await fs.writeFile(path, memoryData);
      addLog('OKAY', lm('savedTo', { path }));
    } catch (error) {
      addLog('ERRO', lm('saveFailed', { error: errorMessage(error) }));
    }
  }, [memoryData, readAddressText, addLog]);

  const chooseWriteFile = useCallback(async () => {
    const path = await dialog.open({ multiple: false, title: t('efelGui.memoryWrite.selectFile') });
    if (!path) return;
    setWriteFilePath(path);
    addLog('INFO', lm('fileSelected', { path }));
  }, [addLog]);

  const writeMemory = useCallback(async () => {
    if (!session) return addLog('ERRO', lm('selectDeviceFirst'));
    if (!writeFilePath) return addLog('ERRO', lm('selectFileFirst'));
    const address = checkedAddress(writeAddressText);
    if (address === null) return;
    await deviceOperation('writeFailed', async (s) => {
      addLog('INFO', lm('writeFileToMemory', { addr: toHex(address) }));
      const bytes = await fs.readFile(writeFilePath);
      await s.fel.write(address, bytes);
      addLog('OKAY', lm('writeSuccess', { len: bytes.length }));
    });
  }, [session, writeFilePath, writeAddressText, addLog, checkedAddress, deviceOperation]);

  const chooseImage = useCallback(async () => {
    const path = await dialog.open({
      multiple: false,
      title: t('efelGui.initMemory.imageFile'),
      filters: [{ name: 'Image', extensions: ['img', 'bin'] }],
    });
    if (!path) return;
    setImageFilePath(path);
    addLog('INFO', lm('imageSelected', { path }));
  }, [addLog]);

  const initMemory = useCallback(async () => {
    if (!session) return addLog('ERRO', lm('selectDeviceFirst'));
    if (!imageFilePath) return addLog('ERRO', lm('selectImageFirst'));
    await deviceOperation('initFailed', async (s) => {
      addLog('INFO', lm('initMemory'));
      const packer = new ImagePacker();
      try {
        if (!(await packer.loadImageFromPath(imageFilePath))) return addLog('ERRO', lm('loadImageFailed'));
        const fes = await getFesData(packer);
        if (!fes) return addLog('ERRO', lm('fesNotFound'));
        const result = await initDRAM(s, fes, {
          onLog: (level, text) => addLog(level.slice(0, 4).toUpperCase(), text),
          onProgress: (label) => addLog('INFO', label),
        });
        if (result.success) addLog('OKAY', lm('initComplete'));
        else addLog('ERRO', lm('dramInitFailed'));
      } finally {
        // The reader is not kept; its open file is let go at once.
        await packer.freeImage();
      }
    });
  }, [session, imageFilePath, addLog, deviceOperation]);

  const jump = useCallback(async () => {
    if (!session) return addLog('ERRO', lm('selectDeviceFirst'));
    const address = checkedAddress(jumpAddressText);
    if (address === null) return;
    await deviceOperation('execFailed', async (s) => {
      addLog('INFO', lm('execJump', { addr: toHex(address) }));
      await s.fel.exec(address);
      addLog('OKAY', lm('execSuccess'));
    });
  }, [session, jumpAddressText, addLog, checkedAddress, deviceOperation]);

  useEffect(() => {
    if (!memoryData) return;
    if (disasmArch === 'off') {
      setInstructions([]);
      return;
    }
    // An answer for data or a choice that has since changed is dropped.
    let current = true;
    invoke<DisasmResult>('disassemble', { data: Array.from(memoryData), address: memoryBaseAddress, arch: disasmArch })
      .then((result) => {
        if (!current) return;
        if (result.error) addLog('WARN', lm('disasmWarning', { error: result.error }));
        else setInstructions(result.instructions);
      })
      .catch((error) => current && addLog('WARN', lm('disasmFailed', { error: errorMessage(error) })));
    return () => {
      current = false;
    };
  }, [disasmArch, memoryData, memoryBaseAddress, addLog]);

  const badgeClick = useCallback(() => {
    if (timedOut) showPopup('error', t('efelGui.popup.timeoutTitle'), t('efelGui.popup.timeoutMsg'));
    else if (session && session.mode !== 'fel')
      showPopup('warning', t('efelGui.popup.unsupportedTitle'), t('efelGui.popup.unsupportedMsg', { mode: session.modeStr }));
  }, [timedOut, session, showPopup]);

  return {
    devices,
    selectedDevice,
    session,
    felReady,
    scanning,
    busy,
    timedOut,
    fields: {
      readAddressText,
      setReadAddressText,
      readLengthText,
      setReadLengthText,
      writeAddressText,
      setWriteAddressText,
      jumpAddressText,
      setJumpAddressText,
    },
    writeFilePath,
    imageFilePath,
    memoryData,
    memoryBaseAddress,
    disasmArch,
    setDisasmArch,
    instructions,
    log,
    popup,
    hidePopup,
    scan,
    selectRow,
    readMemory,
    saveMemory,
    chooseWriteFile,
    writeMemory,
    chooseImage,
    initMemory,
    jump,
    badgeClick,
  };
}
