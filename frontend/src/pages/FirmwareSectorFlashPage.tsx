import { ToolPlaceholder } from './ToolPlaceholder';

export function FirmwareSectorFlashPage() {
  return <ToolPlaceholder toolKey="firmwareSectorFlash" />;
}
