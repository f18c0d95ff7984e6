import { ToolPlaceholder } from './ToolPlaceholder';

export function FirmwareLoaderPage() {
  return <ToolPlaceholder toolKey="firmwareLoader" />;
}
