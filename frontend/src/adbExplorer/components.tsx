import { useRef, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { AdbDevice, AdbFileEntry } from '../device';
import { formatSize, formatUnixTime } from '../formats';
import { isTextFile } from '../shell/fileTypes';
import { fileIconFor } from './fileIcons';
import type { AdbClipboard, MenuPosition } from './hooks';

export function FileIcon({ item }: { item: AdbFileEntry }) {
  return <span className="nautilus-file-icon">{fileIconFor(item.name, item.is_directory)}</span>;
}

export function AdbServerWarning({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="nautilus-container">
      <div className="nautilus-server-warning">
        <div className="nautilus-warning-sign">⚠️</div>
        <h3>{t('adbExplorer.serverNotRunning.title')}</h3>
        <p>{t('adbExplorer.serverNotRunning.description')}</p>
        <button className="nautilus-retry" onClick={onRetry}>
          {t('adbExplorer.serverNotRunning.retry')}
        </button>
      </div>
    </div>
  );
}

const deviceLabel = (d: AdbDevice) => d.model || d.product || d.serial;

export function AdbToolbar(props: {
  devices: AdbDevice[];
  selectedDevice: string | null;
  isRoot: boolean | null;
  loading: boolean;
  onSelectDevice: (serial: string) => void;
  onScanDevices: () => void;
  onRoot: () => void;
}) {
  const { t } = useTranslation();
  const { devices, selectedDevice, isRoot, loading } = props;
  return (
    <div className="nautilus-toolbar">
      <span className="nautilus-toolbar-label">{t('adbExplorer.device')}</span>
      {devices.length > 1 ? (
        <select className="nautilus-device-select" value={selectedDevice ?? ''} disabled={loading} onChange={(e) => e.target.value && props.onSelectDevice(e.target.value)}>
          <option value="">{t('adbExplorer.selectDevice')}</option>
          {devices.map((d) => (
            <option key={d.serial} value={d.serial}>
              {deviceLabel(d)}
            </option>
          ))}
        </select>
      ) : (
        <span className="nautilus-device-name">{devices.length === 1 ? deviceLabel(devices[0]) : t('adbExplorer.noDevice')}</span>
      )}
      <button className="nautilus-scan" onClick={props.onScanDevices} disabled={loading}>
        {t('adbExplorer.refresh')}
      </button>
      {selectedDevice && (
        <button
          className={`nautilus-root ${isRoot === true ? 'root-yes' : isRoot === false ? 'root-no' : ''}`}
          title={isRoot === true ? t('adbExplorer.rootEnabled') : t('adbExplorer.getRoot')}
          disabled={loading || isRoot === true}
          onClick={props.onRoot}
        >
          {isRoot === true ? '🔓 Root' : isRoot === false ? '🔒 Root' : '❓ Root'}
        </button>
      )}
    </div>
  );
}

export function AdbHeaderBar(props: {
  parentPath: string | null;
  pathParts: string[];
  loading: boolean;
  hasClipboard: boolean;
  editingFile: AdbFileEntry | null;
  hasUnsavedChanges: boolean;
  onGoToParent: () => void;
  onNavigateToPath: (path: string) => void;
  onRefresh: () => void;
  onPaste: () => void;
  onCloseEditor: () => void;
  onSaveFile: () => void;
}) {
  const { t } = useTranslation();
  const { loading, editingFile } = props;
  if (editingFile) {
    const folderParts = editingFile.path.split('/').filter(Boolean).slice(0, -1);
    return (
      <div className="nautilus-headerbar">
        <button className="nautilus-back" title={t('adbExplorer.closeEditor')} onClick={props.onCloseEditor}>
          ◀
        </button>
        <div className="nautilus-pathbar">
          <button className="nautilus-path-segment" disabled={loading} onClick={props.onCloseEditor}>
            /
          </button>
          {folderParts.map((part, i) => (
            <Segment key={i}>
              <button className="nautilus-path-segment" disabled={loading} onClick={props.onCloseEditor}>
                {part}
              </button>
            </Segment>
          ))}
          <Segment>
            <span className="nautilus-path-segment nautilus-edit-indicator">
              {`✏️ ${t('adbExplorer.edit')}: ${editingFile.name}`}
              {props.hasUnsavedChanges && <span className="nautilus-edit-modified">*</span>}
            </span>
          </Segment>
        </div>
        <div className="nautilus-header-actions">
          <button className="nautilus-action-btn nautilus-save-btn" title={t('common.save')} disabled={!props.hasUnsavedChanges || loading} onClick={props.onSaveFile}>
            💾
          </button>
          <button className="nautilus-action-btn nautilus-close-btn" title={t('common.cancel')} disabled={loading} onClick={props.onCloseEditor}>
            ✕
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="nautilus-headerbar">
      <button className="nautilus-back" title={t('adbExplorer.goToParent')} disabled={loading || props.parentPath === null} onClick={props.onGoToParent}>
        ◀
      </button>
      <div className="nautilus-pathbar">
        <button className="nautilus-path-segment" disabled={loading} onClick={() => props.onNavigateToPath('/')}>
          /
        </button>
        {props.pathParts.map((part, i) => (
          <Segment key={i}>
            <button
              className={i === props.pathParts.length - 1 ? 'nautilus-path-segment active' : 'nautilus-path-segment'}
              disabled={loading}
              onClick={() => props.onNavigateToPath(`/${props.pathParts.slice(0, i + 1).join('/')}`)}
            >
              {part}
            </button>
          </Segment>
        ))}
      </div>
      <div className="nautilus-header-actions">
        {props.hasClipboard && (
          <button className="nautilus-action-btn nautilus-paste-btn" title={t('adbExplorer.paste')} disabled={loading} onClick={props.onPaste}>
            📋
          </button>
        )}
        <button className="nautilus-action-btn nautilus-refresh-btn" title={t('adbExplorer.refreshFiles')} disabled={loading} onClick={props.onRefresh}>
          ⟳
        </button>
      </div>
    </div>
  );
}

function Segment({ children }: { children: ReactNode }) {
  return (
    <>
      <span className="nautilus-path-separator">›</span>
      {children}
    </>
  );
}

function NameField(props: { initial: string; inputRef: RefObject<HTMLInputElement | null>; onDone: (text: string) => void; onCancel: () => void }) {
  // Enter and the blur that follows it end the field once.
  const finished = useRef(false);
  const finish = (text: string) => {
    if (finished.current) return;
    finished.current = true;
    props.onDone(text);
  };
  return (
    <input
      className="nautilus-rename-input"
      ref={props.inputRef}
      defaultValue={props.initial}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onBlur={(e) => finish(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') {
          finished.current = true;
          props.onCancel();
        }
      }}
    />
  );
}

export function AdbFileGrid(props: {
  files: AdbFileEntry[];
  newFolderName: string | null;
  renamingItem: AdbFileEntry | null;
  loading: boolean;
  selectedDevice: string | null;
  devicesLength: number;
  newFolderInputRef: RefObject<HTMLInputElement | null>;
  onFileDoubleClick: (item: AdbFileEntry) => void;
  onContextMenu: (event: ReactMouseEvent, item: AdbFileEntry) => void;
  onRenameFolder: (defaultName: string, typed: string) => void;
  onRenameItem: (typed: string) => void;
  onCancelNewFolder: () => void;
  onCancelRename: () => void;
}) {
  const { t } = useTranslation();
  const { files, newFolderName, renamingItem } = props;
  if (!props.selectedDevice || props.devicesLength === 0) {
    return (
      <div className="nautilus-empty">
        <span>📱</span>
        <p>{t('adbExplorer.noDeviceSelected')}</p>
      </div>
    );
  }
  if (props.loading) {
    return (
      <div className="nautilus-empty">
        <div className="nautilus-spinner" />
        <p>{t('common.loading')}</p>
      </div>
    );
  }
  if (files.length === 0 && newFolderName === null) {
    return (
      <div className="nautilus-empty">
        <span>📂</span>
        <p>{t('adbExplorer.emptyDirectory')}</p>
      </div>
    );
  }
  return (
    <div className="nautilus-file-grid">
      {newFolderName !== null && (
        <div className="nautilus-file-item selected">
          <span className="nautilus-file-icon">📁</span>
          <NameField
            initial={newFolderName}
            inputRef={props.newFolderInputRef}
            onDone={(text) => props.onRenameFolder(newFolderName, text)}
            onCancel={props.onCancelNewFolder}
          />
        </div>
      )}
      {files
        .filter((f) => f.name !== newFolderName)
        .map((f) => (
          <div
            key={f.path}
            className="nautilus-file-item"
            data-path={f.path}
            onDoubleClick={() => props.onFileDoubleClick(f)}
            onContextMenu={(e) => props.onContextMenu(e, f)}
          >
            <FileIcon item={f} />
            {renamingItem?.path === f.path ? (
              <NameField initial={f.name} inputRef={props.newFolderInputRef} onDone={props.onRenameItem} onCancel={props.onCancelRename} />
            ) : (
              <span className="nautilus-file-name">{f.name}</span>
            )}
            <span className="nautilus-file-size">{f.is_directory ? '' : formatSize(f.size)}</span>
          </div>
        ))}
    </div>
  );
}

interface MenuEntry {
  key: string;
  label: string;
  action: () => void;
  danger?: boolean;
}
type MenuLine = MenuEntry | 'separator';

function Menu({ position, lines, contextMenuRef, onClose }: { position: MenuPosition; lines: MenuLine[]; contextMenuRef: RefObject<HTMLDivElement | null>; onClose: () => void }) {
  return (
    <div className="nautilus-context-menu" ref={contextMenuRef} style={{ left: position.x, top: position.y }} onClick={(e) => e.stopPropagation()}>
      {lines.map((line, i) =>
        line === 'separator' ? (
          <div key={i} className="nautilus-menu-separator" />
        ) : (
          <button
            key={line.key}
            className={line.danger ? 'nautilus-menu-item danger' : 'nautilus-menu-item'}
            data-action={line.key}
            onClick={() => {
              onClose();
              line.action();
            }}
          >
            {line.label}
          </button>
        ),
      )}
    </div>
  );
}

export function FileContextMenu(props: {
  position: MenuPosition;
  item: AdbFileEntry;
  clipboard: AdbClipboard | null;
  contextMenuRef: RefObject<HTMLDivElement | null>;
  onDownload: () => void;
  onDownloadFolder: () => void;
  onOpen: () => void;
  onEdit: () => void;
  onOpenFolder: () => void;
  onCut: () => void;
  onCopy: () => void;
  onPaste: () => void;
  onDelete: () => void;
  onRename: () => void;
  onProperties: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const { item } = props;
  const e = (key: string, icon: string, labelKey: string, action: () => void, danger = false): MenuEntry => ({
    key,
    label: `${icon} ${t(labelKey)}`,
    action,
    danger,
  });
  const lines: MenuLine[] = item.is_directory
    ? [e('openFolder', '📁', 'adbExplorer.openFolder', props.onOpenFolder), e('downloadFolder', '⬇️', 'adbExplorer.downloadFolder', props.onDownloadFolder)]
    : [
        e('download', '⬇️', 'adbExplorer.download', props.onDownload),
        e('open', '📂', 'adbExplorer.open', props.onOpen),
        ...(isTextFile(item.name) ? [e('edit', '✏️', 'adbExplorer.edit', props.onEdit)] : []),
      ];
  lines.push('separator', e('cut', '✂️', 'adbExplorer.cut', props.onCut), e('copy', '📋', 'adbExplorer.copy', props.onCopy));
  if (props.clipboard && !item.is_directory) lines.push(e('paste', '📥', 'adbExplorer.paste', props.onPaste));
  lines.push(
    'separator',
    e('rename', '✏️', 'adbExplorer.rename', props.onRename),
    e('delete', '🗑️', 'adbExplorer.delete', props.onDelete, true),
    'separator',
    e('properties', 'ℹ️', 'adbExplorer.properties', props.onProperties),
  );
  return <Menu position={props.position} lines={lines} contextMenuRef={props.contextMenuRef} onClose={props.onClose} />;
}

export function BackgroundContextMenu(props: {
  position: MenuPosition;
  clipboard: AdbClipboard | null;
  contextMenuRef: RefObject<HTMLDivElement | null>;
  onRefresh: () => void;
  onNewFolder: () => void;
  onPaste: () => void;
  onUploadFile: () => void;
  onUploadFolder: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const lines: MenuLine[] = [
    { key: 'refresh', label: `🔄 ${t('adbExplorer.refresh')}`, action: props.onRefresh },
    'separator',
    { key: 'newFolder', label: `📁 ${t('adbExplorer.newFolder')}`, action: props.onNewFolder },
    { key: 'uploadFile', label: `📤 ${t('adbExplorer.uploadFile')}`, action: props.onUploadFile },
    { key: 'uploadFolder', label: `📂 ${t('adbExplorer.uploadFolder')}`, action: props.onUploadFolder },
  ];
  if (props.clipboard) lines.push('separator', { key: 'paste', label: `📥 ${t('adbExplorer.paste')}`, action: props.onPaste });
  return <Menu position={props.position} lines={lines} contextMenuRef={props.contextMenuRef} onClose={props.onClose} />;
}

export function PropertiesDialog({ item, onClose }: { item: AdbFileEntry; onClose: () => void }) {
  const { t } = useTranslation();
  const rows: Array<[string, string]> = [
    [t('adbExplorer.fileName'), item.name],
    [t('adbExplorer.filePath'), item.path],
    [t('adbExplorer.type'), t(item.is_directory ? 'adbExplorer.folder' : 'adbExplorer.file')],
    ...(item.is_directory ? [] : [[t('adbExplorer.fileSize'), formatSize(item.size)] as [string, string]]),
    [t('adbExplorer.modifiedTime'), formatUnixTime(item.modified_time)],
    [t('adbExplorer.filePermissions'), item.permissions || '-'],
  ];
  return (
    <div className="nautilus-modal-overlay" onClick={onClose}>
      <div className="nautilus-modal" onClick={(e) => e.stopPropagation()}>
        <div className="nautilus-modal-header">
          <h3>{t('adbExplorer.properties')}</h3>
          <button className="nautilus-modal-close" onClick={onClose}>
            ✕
          </button>
        </div>
        {rows.map(([label, value]) => (
          <div className="nautilus-property-row" key={label}>
            <span className="nautilus-property-label">{label}</span>
            <span className="nautilus-property-value">{value}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
