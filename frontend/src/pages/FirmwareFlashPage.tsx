import { ToolPlaceholder } from './ToolPlaceholder';

export function FirmwareFlashPage() {
  return <ToolPlaceholder toolKey="firmwareFlash" />;
}
