import { lazy, Suspense, useMemo, type ComponentType, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Cpu, FileArchive, FolderOpen, Layers, Upload, Wrench } from 'lucide-react';
import { FirmwareFlashPage } from '../pages/FirmwareFlashPage';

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

// The default tool is part of the first frame and stays in the start-up module; every
// other page is fetched from the page's own files the first time it is opened, so start-up
// neither loads nor runs their code.
const FirmwareSectorFlashPage = lazy(() => import('../pages/FirmwareSectorFlashPage').then((m) => ({ default: m.FirmwareSectorFlashPage })));
const FirmwareRawFlashPage = lazy(() => import('../pages/FirmwareRawFlashPage').then((m) => ({ default: m.FirmwareRawFlashPage })));
const FelToolboxPage = lazy(() => import('../pages/FelToolboxPage').then((m) => ({ default: m.FelToolboxPage })));
const AdbExplorerPage = lazy(() => import('../pages/AdbExplorerPage').then((m) => ({ default: m.AdbExplorerPage })));
const LoggedFirmwareLoaderPage = lazy(() =>
  import('../pages/FirmwareLoaderPage').then(({ FirmwareLoaderPage }) => ({
    default: () => <FirmwareLoaderPage onImageLoaded={(info) => console.log('Image loaded:', info)} />,
  })),
);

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
  if (!entry) return null;
  // A page still being fetched draws nothing; the sidebar stays usable meanwhile.
  return (
    <Suspense fallback={null}>
      <entry.Page />
    </Suspense>
  );
}
