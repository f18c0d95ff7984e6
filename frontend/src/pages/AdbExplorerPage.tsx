import { useTranslation } from 'react-i18next';
import {
  AdbFileGrid,
  AdbHeaderBar,
  AdbServerWarning,
  AdbToolbar,
  BackgroundContextMenu,
  FileContextMenu,
  PropertiesDialog,
} from '../adbExplorer/components';
import { TextEditor } from '../adbExplorer/TextEditor';
import { useAdbExplorer } from '../adbExplorer/useAdbExplorer';

export function AdbExplorerPage() {
  const { t } = useTranslation();
  const x = useAdbExplorer();
  const { devices: d, menus, folders, clipboardState: clip, editingFile, currentPath, files } = x;
  const { clipboard } = clip;

  if (!x.running) return <AdbServerWarning onRetry={() => void x.checkServerStatus()} />;

  const folderCount = files.filter((f) => f.is_directory).length;
  const menuItem = menus.contextMenu?.item;

  return (
    <div className="nautilus-container" onClick={menus.closeContextMenus}>
      <AdbToolbar
        devices={d.devices}
        selectedDevice={d.selectedDevice}
        isRoot={d.isRoot}
        loading={x.loading}
        onSelectDevice={(serial) => void d.handleSelectDevice(serial)}
        onScanDevices={() => void d.scanDevices(currentPath)}
        onRoot={() => void x.handleRootWrapper()}
      />
      <AdbHeaderBar
        parentPath={x.parentPath}
        pathParts={x.pathParts}
        loading={x.loading}
        hasClipboard={clipboard !== null}
        editingFile={editingFile}
        hasUnsavedChanges={x.hasUnsavedChanges}
        onGoToParent={() => x.parentPath !== null && void x.listDirectory(x.parentPath)}
        onNavigateToPath={(path) => void x.listDirectory(path)}
        onRefresh={() => void x.refresh()}
        onPaste={() => void x.handlePaste()}
        onCloseEditor={x.closeEditor}
        onSaveFile={() => void x.editorRef.current?.save()}
      />
      {x.error && (
        <div className="nautilus-error-bar">
          <span>{x.error}</span>
          <button onClick={() => x.setError(null)}>✕</button>
        </div>
      )}
      <div className={editingFile ? 'nautilus-content editing' : 'nautilus-content'} onContextMenu={(e) => (editingFile ? undefined : menus.handleBackgroundContextMenu(e))}>
        {editingFile ? (
          <TextEditor
            ref={x.editorRef}
            item={editingFile}
            selectedDevice={d.selectedDevice}
            onSaveSuccess={x.onSaveSuccess}
            setError={x.setError}
            onChangesChange={x.setHasUnsavedChanges}
          />
        ) : (
          <AdbFileGrid
            files={files}
            newFolderName={folders.newFolderName}
            renamingItem={folders.renamingItem}
            loading={x.loading}
            selectedDevice={d.selectedDevice}
            devicesLength={d.devices.length}
            newFolderInputRef={folders.newFolderInputRef}
            onFileDoubleClick={(item) => void x.handleFileDoubleClick(item)}
            onContextMenu={menus.handleContextMenu}
            onRenameFolder={(name, typed) => void x.handleRenameFolderWithError(name, typed)}
            onRenameItem={(typed) => void x.handleRenameItemWithError(typed)}
            onCancelNewFolder={() => folders.setNewFolderName(null)}
            onCancelRename={() => folders.setRenamingItem(null)}
          />
        )}
        {x.dragOver && <div className="nautilus-drop-overlay">{t('adbExplorer.dropToUpload')}</div>}
      </div>
      <div className="nautilus-statusbar">
        {d.selectedDevice && files.length > 0 && (
          <span>{`${folderCount} ${t('adbExplorer.folders')}, ${files.length - folderCount} ${t('adbExplorer.files')}`}</span>
        )}
        {clipboard && <span>{` | ${t('adbExplorer.clipboard')}: ${clipboard.item.name}`}</span>}
      </div>
      {menus.contextMenu && menuItem && (
        <FileContextMenu
          position={menus.contextMenu.position}
          item={menuItem}
          clipboard={clipboard}
          contextMenuRef={menus.contextMenuRef}
          onClose={menus.closeContextMenus}
          onDownload={() => void x.handleDownload(menuItem)}
          onDownloadFolder={() => void x.handleDownloadFolder(menuItem)}
          onOpen={() => void x.openEntry(menuItem, false)}
          onEdit={() => x.setEditingFile(menuItem)}
          onOpenFolder={() => void x.listDirectory(menuItem.path)}
          onCut={() => clip.handleCut(menuItem, currentPath)}
          onCopy={() => clip.handleCopy(menuItem, currentPath)}
          onPaste={() => void x.handlePaste()}
          onDelete={() => void x.handleDelete(menuItem)}
          onRename={() => x.handleRenameWrapper(menuItem)}
          onProperties={() => x.setPropertiesItem(menuItem)}
        />
      )}
      {menus.backgroundContextMenu && (
        <BackgroundContextMenu
          position={menus.backgroundContextMenu}
          clipboard={clipboard}
          contextMenuRef={menus.contextMenuRef}
          onClose={menus.closeContextMenus}
          onRefresh={() => void x.refresh()}
          onNewFolder={() => void x.handleNewFolderWrapper()}
          onPaste={() => void x.handlePaste()}
          onUploadFile={() => void x.handleUploadFile()}
          onUploadFolder={() => void x.handleUploadFolder()}
        />
      )}
      {x.propertiesItem && <PropertiesDialog item={x.propertiesItem} onClose={() => x.setPropertiesItem(null)} />}
    </div>
  );
}
