import { useMemo, type ComponentType, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Cpu, FileArchive, FolderOpen, Layers, Upload, Wrench } from 'lucide-react';
import { AdbExplorerPage } from '../pages/AdbExplorerPage';
import { FelToolboxPage } from '../pages/FelToolboxPage';
import { FirmwareFlashPage } from '../pages/FirmwareFlashPage';
import { FirmwareLoaderPage } from '../pages/FirmwareLoaderPage';
import { FirmwareRawFlashPage } from '../pages/FirmwareRawFlashPage';
import { FirmwareSectorFlashPage } from '../pages/FirmwareSectorFlashPage';

export interface ToolDefinition {
  id: string;
  name: string;
  description: string;
  icon: ReactNode;
}

interface ToolEntry {
  id: string;
  key: string;
  Icon: ComponentType<{ size?: number }>;
  Page: ComponentType;
}

export const DEFAULT_TOOL_ID = 'firmware-flash';

function LoggedFirmwareLoaderPage() {
  return <FirmwareLoaderPage onImageLoaded={(info) => console.log('Image loaded:', info)} />;
}

const TOOLS: ToolEntry[] = [
  { id: 'firmware-flash', key: 'firmwareFlash', Icon: Cpu, Page: FirmwareFlashPage },
  { id: 'firmware-sector-flash', key: 'firmwareSectorFlash', Icon: Layers, Page: FirmwareSectorFlashPage },
  { id: 'firmware-raw-flash', key: 'firmwareRawFlash', Icon: Upload, Page: FirmwareRawFlashPage },
  { id: 'firmware-loader', key: 'firmwareLoader', Icon: FolderOpen, Page: LoggedFirmwareLoaderPage },
  { id: 'efel-gui', key: 'efelGui', Icon: Wrench, Page: FelToolboxPage },
  { id: 'adb-explorer', key: 'adbExplorer', Icon: FileArchive, Page: AdbExplorerPage },
];

/** The six tools in sidebar order; names and descriptions follow the current language. */
export function useToolRegistry(): ToolDefinition[] {
  const { t, i18n } = useTranslation();
  return useMemo(
    () =>
      TOOLS.map(({ id, key, Icon }) => ({
        id,
        name: t(`tools.${key}.name`),
        description: t(`tools.${key}.description`),
        icon: <Icon size={20} />,
      })),
    // Rebuilt on a language change so every name follows it.
    [t, i18n.language],
  );
}

export function ToolPage({ toolId }: { toolId: string }) {
  const entry = TOOLS.find((tool) => tool.id === toolId);
  return entry ? <entry.Page /> : null;
}
