import { ToolPlaceholder } from './ToolPlaceholder';

export function EfelGuiPage() {
  return <ToolPlaceholder toolKey="efelGui" />;
}
