import { ToolPlaceholder } from './ToolPlaceholder';

export function FirmwareRawFlashPage() {
  return <ToolPlaceholder toolKey="firmwareRawFlash" />;
}
