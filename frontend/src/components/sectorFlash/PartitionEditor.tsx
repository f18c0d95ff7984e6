// The partition table editor of the sector-flash page. It changes nothing itself: every
// change goes through the page's operations, which change the builder and log the result.

import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, Pencil, Plus, Trash2, X } from 'lucide-react';
import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
} from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS as DndCss } from '@dnd-kit/utilities';
import { errorMessage, SUNXI_MBR_MAX_PART_COUNT, toHex, type PartitionInfo, type SunxiMbrInfo, type SysPartitionEntry } from '../../formats';
import type { AddLog } from '../../hooks/logLines';
import {
  ALIGNMENT_SECTORS,
  alignUp,
  canAddPartition,
  configEntryFor,
  imageBaseName,
  leadingSectorCount,
  nextAddress,
  parseSectorCount,
  partitionRecord,
  partitionSource,
  sectorsOfBytes,
  udiskIndex,
  type Alignment,
} from '../../hooks/partitionTable';
import { dialog, fs } from '../../platform';

export interface PartitionEditorProgress {
  currentPartition?: string;
  completedPartitions?: string[];
  partitionPercent?: number;
}

export interface PartitionEditorProps {
  info: SunxiMbrInfo | null;
  partitionConfig: SysPartitionEntry[];
  imagePath: string | null;
  disabled: boolean;
  mbrModified: boolean;
  progress?: PartitionEditorProgress;
  onAdd(partition: PartitionInfo, customFilePath: string | null, index: number | null): void;
  onUpdate(index: number, partition: PartitionInfo): void;
  onDelete(index: number): void;
  onMove(from: number, to: number): void;
  onClearAll(): void;
  onUpdateConfig(index: number, changes: Partial<SysPartitionEntry>): void;
  onReload(): void;
  addLog: AddLog;
}

interface EditData {
  length: string;
  customFilePath: string;
}

const EMPTY_ADD = { name: '', length: '0', customFilePath: '' };

/** Keeps the end of a long path in view. */
function useScrolledToEnd<T extends HTMLElement>(deps: unknown[]) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (ref.current) ref.current.scrollLeft = ref.current.scrollWidth;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return ref;
}

export function PartitionEditor(props: PartitionEditorProps) {
  const { info, partitionConfig, imagePath, disabled, mbrModified, progress, addLog } = props;
  const { t } = useTranslation();
  const [alignment, setAlignment] = useState<Alignment>('_64k');
  const [editing, setEditing] = useState<number | null>(null);
  const [editData, setEditData] = useState<EditData>({ length: '', customFilePath: '' });
  const [addData, setAddData] = useState(EMPTY_ADD);
  const scroll = useRef<HTMLDivElement>(null);
  const followed = useRef<string | null>(null);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const align = ALIGNMENT_SECTORS[alignment];
  const baseName = imageBaseName(imagePath);
  const next = useMemo(() => nextAddress(info), [info]);
  const partitions = info?.partitions ?? [];
  const rowIds = partitions.map((_, i) => String(i));

  const current = progress?.currentPartition;
  useEffect(() => {
    if (!current || current === followed.current) return;
    followed.current = current;
    const area = scroll.current;
    const row = area?.querySelector<HTMLElement>(`[data-partition="${CSS.escape(current)}"]`);
    if (!area || !row) return;
    const areaBox = area.getBoundingClientRect();
    const rowBox = row.getBoundingClientRect();
    area.scrollTo?.({
      top: area.scrollTop + (rowBox.top - areaBox.top) - areaBox.height / 2 + rowBox.height / 2,
      behavior: 'smooth',
    });
  }, [current]);

  const header = (
    <div className="sf-section-header sf-table-header">
      <h3>{t('sectorFlash.partitionEditor.title')}</h3>
      {info && (
        <div className="sf-mbr-badges">
          {mbrModified && <span className="sf-mbr-modified-badge">{t('sectorFlash.partitionEditor.modified')}</span>}
          <span className="sf-mbr-badge">
            {t('sectorFlash.partitionEditor.partitionCount')}: {info.partCount}/{SUNXI_MBR_MAX_PART_COUNT}
          </span>
          <select
            className="sf-align-select"
            value={alignment}
            disabled={disabled}
            onChange={(e) => setAlignment(e.target.value as Alignment)}
          >
            <option value="_64k">64K (128 {t('sectorFlash.partitionEditor.sectorsAlign')})</option>
            <option value="_4k">4K (8 {t('sectorFlash.partitionEditor.sectorsAlign')})</option>
          </select>
          <button
            type="button"
            className="sf-btn sf-btn-small sf-btn-secondary sf-reload-btn"
            title={t('sectorFlash.partitionEditor.reloadMbr')}
            disabled={disabled || !imagePath}
            onClick={() => void reload()}
          >
            {t('sectorFlash.partitionEditor.reloadMbr')}
          </button>
          <button
            type="button"
            className="sf-btn sf-btn-small sf-btn-danger sf-clear-btn"
            title={t('sectorFlash.partitionEditor.clearAll')}
            disabled={disabled || info.partCount === 0}
            onClick={() => void clearAll()}
          >
            <Trash2 size={14} />
          </button>
        </div>
      )}
    </div>
  );

  if (!info) {
    return (
      <div className="sf-partition-container">
        {header}
        <div className="sf-empty-table">{t('sectorFlash.partitionEditor.noMbr')}</div>
      </div>
    );
  }

  function startEdit(index: number) {
    const partition = partitions[index];
    if (!partition) return;
    setEditing(index);
    setEditData({
      length: partition.length.toString(),
      customFilePath: configEntryFor(partitionConfig, partition.name)?.customFilePath ?? '',
    });
  }

  function saveEdit(index: number) {
    const partition = partitions[index];
    let requested: bigint;
    try {
      requested = parseSectorCount(editData.length);
    } catch (error) {
      addLog('error', errorMessage(error));
      return;
    }
    const aligned = alignUp(requested, align);
    const record = partitionRecord(partition.name, partition.address ?? 0n, aligned, partition);
    props.onUpdate(index, record);
    const path = editData.customFilePath;
    const configIndex = partitionConfig.findIndex((entry) => entry.name === record.name);
    if (configIndex >= 0) props.onUpdateConfig(configIndex, { customFilePath: path || undefined });
    else if (path) addLog('warn', t('sectorFlash.partitionConfigNotFound', { name: record.name }));
    if (path) addLog('info', t('sectorFlash.partitionFileSet', { name: record.name, path }));
    addLog('info', t('sectorFlash.partitionAligned', { name: record.name, original: requested.toString(), aligned: aligned.toString() }));
    setEditing(null);
  }

  function addPartition() {
    let requested: bigint;
    try {
      requested = parseSectorCount(addData.length);
    } catch (error) {
      addLog('error', errorMessage(error));
      return;
    }
    const aligned = alignUp(requested, align);
    const udisk = udiskIndex(info);
    props.onAdd(
      partitionRecord(addData.name, next, aligned),
      addData.customFilePath || null,
      udisk > 0 ? udisk : null,
    );
    addLog('info', t('sectorFlash.partitionAligned', { name: addData.name, original: requested.toString(), aligned: aligned.toString() }));
    setAddData(EMPTY_ADD);
  }

  async function confirmDelete(index: number) {
    const yes = await dialog.ask(t('sectorFlash.confirmDelete'), {
      title: t('sectorFlash.flashControl.title'),
      kind: 'warning',
    });
    if (yes) props.onDelete(index);
  }

  async function clearAll() {
    if (!info || info.partCount === 0) return;
    const yes = await dialog.ask(t('sectorFlash.partitionEditor.confirmClearAll'), {
      title: t('sectorFlash.partitionEditor.title'),
      kind: 'warning',
    });
    if (yes) props.onClearAll();
  }

  async function reload() {
    if (mbrModified) {
      const yes = await dialog.ask(t('sectorFlash.partitionEditor.confirmReload'), {
        title: t('sectorFlash.partitionEditor.title'),
        kind: 'warning',
      });
      if (!yes) return;
    }
    props.onReload();
  }

  async function chooseSizedFile(): Promise<{ path: string; sectors: bigint } | null> {
    const path = await dialog.open({ multiple: false });
    if (!path) return null;
    return { path, sectors: sectorsOfBytes((await fs.stat(path)).size) };
  }

  async function chooseEditFile(index: number) {
    try {
      const current = leadingSectorCount(editData.length);
      const chosen = await chooseSizedFile();
      if (!chosen) return;
      const { path, sectors } = chosen;
      let length = editData.length;
      if (sectors > current) {
        const expanded = alignUp(sectors, align);
        addLog('info', t('sectorFlash.partitionAutoExpanded', { path, oldSize: current.toString(), newSize: expanded.toString() }));
        length = expanded.toString();
      } else if (sectors < current) {
        const shrink = await dialog.ask(
          t('sectorFlash.confirmResizePartition', { path, oldSize: current.toString(), newSize: sectors.toString() }),
          { title: t('sectorFlash.partitionEditor.title'), kind: 'info' },
        );
        if (shrink) length = alignUp(sectors, align).toString();
      }
      setEditData({ length, customFilePath: path });
      addLog('info', t('sectorFlash.partitionFileSelected', { path, index }));
    } catch (error) {
      addLog('error', errorMessage(error));
    }
  }

  async function chooseAddFile() {
    try {
      const chosen = await chooseSizedFile();
      if (!chosen) return;
      const aligned = alignUp(chosen.sectors, align);
      addLog('info', t('sectorFlash.partitionAutoAligned', { path: chosen.path, size: aligned.toString() }));
      setAddData((data) => ({ ...data, customFilePath: chosen.path, length: aligned.toString() }));
    } catch (error) {
      addLog('error', errorMessage(error));
    }
  }

  function onDragEnd({ active, over }: DragEndEvent) {
    if (!over) return;
    const from = Number(active.id);
    const to = Number(over.id);
    if (from !== to) props.onMove(from, to);
  }

  return (
    <div className="sf-partition-container">
      {header}
      <div className="sf-table-scroll" ref={scroll}>
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <table className="sf-mbr-table">
            <colgroup>
              <col style={{ width: 40 }} />
              <col style={{ width: 120 }} />
              <col />
              <col style={{ width: 90 }} />
              <col style={{ width: 70 }} />
              <col style={{ width: 90 }} />
            </colgroup>
            <thead>
              <tr>
                <th>#</th>
                <th>{t('sectorFlash.partitionEditor.name')}</th>
                <th>{t('sectorFlash.partitionEditor.downloadFile')}</th>
                <th>{t('sectorFlash.partitionEditor.address')}</th>
                <th>{t('sectorFlash.partitionEditor.sectors')}</th>
                <th>{t('sectorFlash.partitionEditor.actions')}</th>
              </tr>
            </thead>
            <tbody>
              <SortableContext items={rowIds} strategy={verticalListSortingStrategy}>
                {partitions.map((partition, index) =>
                  editing === index ? (
                    <EditingRow
                      key={`edit-${index}`}
                      index={index}
                      partition={partition}
                      entry={configEntryFor(partitionConfig, partition.name)}
                      baseName={baseName}
                      data={editData}
                      disabled={disabled}
                      onChange={setEditData}
                      onChoose={() => void chooseEditFile(index)}
                      onSave={() => saveEdit(index)}
                      onCancel={() => setEditing(null)}
                    />
                  ) : (
                    <PartitionRow
                      key={index}
                      id={String(index)}
                      index={index}
                      partition={partition}
                      source={partitionSource(configEntryFor(partitionConfig, partition.name), baseName)}
                      disabled={disabled}
                      progress={progress}
                      onEdit={() => startEdit(index)}
                      onDelete={() => void confirmDelete(index)}
                    />
                  ),
                )}
              </SortableContext>
              {canAddPartition(info) && (
                <tr className="sf-row-adding">
                  <td>*</td>
                  <td>
                    <input
                      className="sf-input sf-input-small sf-add-name"
                      maxLength={16}
                      value={addData.name}
                      placeholder={t('sectorFlash.partitionEditor.namePlaceholder')}
                      disabled={disabled}
                      onChange={(e) => setAddData({ ...addData, name: e.target.value })}
                    />
                  </td>
                  <td>
                    <div className="sf-file-cell">
                      <input
                        className="sf-input sf-input-small sf-file-path-input sf-add-path"
                        value={addData.customFilePath}
                        placeholder={t('sectorFlash.partitionEditor.selectFile')}
                        disabled={disabled}
                        onChange={(e) => setAddData({ ...addData, customFilePath: e.target.value })}
                      />
                      <button type="button" className="sf-btn sf-btn-small sf-add-choose" disabled={disabled} onClick={() => void chooseAddFile()}>
                        ...
                      </button>
                    </div>
                  </td>
                  <td className="sf-mono">{toHex(next, 8)}</td>
                  <td>
                    <input
                      className="sf-input sf-input-small sf-add-length"
                      value={addData.length}
                      placeholder="0"
                      disabled={disabled}
                      onChange={(e) => setAddData({ ...addData, length: e.target.value })}
                    />
                  </td>
                  <td>
                    <button
                      type="button"
                      className="sf-btn sf-btn-small sf-add-btn"
                      title={t('common.add')}
                      disabled={disabled || addData.name === ''}
                      onClick={addPartition}
                    >
                      <Plus size={14} />
                    </button>
                  </td>
                </tr>
              )}
            </tbody>
          </table>
        </DndContext>
      </div>
    </div>
  );
}

interface PartitionRowProps {
  id: string;
  index: number;
  partition: PartitionInfo;
  source: ReturnType<typeof partitionSource>;
  disabled: boolean;
  progress?: PartitionEditorProgress;
  onEdit(): void;
  onDelete(): void;
}

function PartitionRow({ id, index, partition, source, disabled, progress, onEdit, onDelete }: PartitionRowProps) {
  const { t } = useTranslation();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id, disabled });
  const fileCell = useScrolledToEnd<HTMLDivElement>([source.text]);
  const flashing = progress?.currentPartition === partition.name;
  const completed = !!progress?.completedPartitions?.includes(partition.name);
  const classes = ['sf-partition-row', isDragging && 'sf-row-dragging', flashing && 'sf-row-flashing', completed && 'sf-row-completed'];
  const style: CSSProperties = { transform: DndCss.Transform.toString(transform), transition };
  return (
    <tr ref={setNodeRef} style={style} className={classes.filter(Boolean).join(' ')} data-partition={partition.name}>
      <td className="sf-drag-handle" {...attributes} {...listeners}>
        {index}
      </td>
      <td className="sf-partition-name">{partition.name}</td>
      <td>
        <div className="sf-file-cell-display" ref={fileCell}>
          {source.kind === 'custom' ? (
            <span className="sf-custom-file" title={source.text}>
              {source.text}
            </span>
          ) : source.kind === 'none' ? (
            <span className="sf-no-file">-</span>
          ) : (
            source.text
          )}
        </div>
      </td>
      <td className="sf-mono">{toHex(partition.address, 8)}</td>
      <td className="sf-mono">{partition.length.toString()}</td>
      <td>
        {flashing ? (
          <span className="sf-partition-progress">{(progress?.partitionPercent ?? 0).toFixed(1)}%</span>
        ) : completed ? (
          <span className="sf-partition-completed">{t('sectorFlash.partitionEditor.completed')}</span>
        ) : (
          <>
            <button type="button" className="sf-btn sf-btn-small sf-edit-btn" title={t('common.edit')} disabled={disabled} onClick={onEdit}>
              <Pencil size={14} />
            </button>
            <button type="button" className="sf-btn sf-btn-small sf-btn-danger sf-delete-btn" title={t('common.delete')} disabled={disabled} onClick={onDelete}>
              <Trash2 size={14} />
            </button>
          </>
        )}
      </td>
    </tr>
  );
}

interface EditingRowProps {
  index: number;
  partition: PartitionInfo;
  entry: SysPartitionEntry | undefined;
  baseName: string;
  data: EditData;
  disabled: boolean;
  onChange(data: EditData): void;
  onChoose(): void;
  onSave(): void;
  onCancel(): void;
}

function EditingRow({ index, partition, entry, baseName, data, disabled, onChange, onChoose, onSave, onCancel }: EditingRowProps) {
  const { t } = useTranslation();
  const imageText = entry?.downloadfile ? `${baseName}/${entry.downloadfile}` : '';
  // While no own file is set the field shows the image item; typing into it makes it the file path.
  const shown = data.customFilePath || imageText;
  const pathField = useScrolledToEnd<HTMLInputElement>([shown]);
  return (
    <tr className="sf-row-editing" data-partition={partition.name}>
      <td>{index}</td>
      <td className="sf-partition-name">{partition.name}</td>
      <td>
        <div className="sf-file-cell">
          <input
            ref={pathField}
            className="sf-input sf-input-small sf-file-path-input"
            value={shown}
            placeholder={imageText || t('sectorFlash.partitionEditor.selectFile')}
            disabled={disabled}
            onChange={(e) => onChange({ ...data, customFilePath: e.target.value })}
          />
          <button type="button" className="sf-btn sf-btn-small sf-edit-choose" disabled={disabled} onClick={onChoose}>
            ...
          </button>
        </div>
      </td>
      <td className="sf-mono">{toHex(partition.address ?? 0n, 8)}</td>
      <td>
        <input
          className="sf-input sf-input-small sf-edit-length"
          value={data.length}
          onChange={(e) => onChange({ ...data, length: e.target.value })}
        />
      </td>
      <td>
        <button type="button" className="sf-btn sf-btn-small sf-save-btn" title={t('common.save')} disabled={disabled} onClick={onSave}>
          <Check size={14} />
        </button>
        <button type="button" className="sf-btn sf-btn-small sf-cancel-btn" title={t('common.cancel')} disabled={disabled} onClick={onCancel}>
          <X size={14} />
        </button>
      </td>
    </tr>
  );
}
