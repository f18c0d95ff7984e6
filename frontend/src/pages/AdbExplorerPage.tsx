import { ToolPlaceholder } from './ToolPlaceholder';

export function AdbExplorerPage() {
  return <ToolPlaceholder toolKey="adbExplorer" />;
}
