import type { ReactNode } from 'react';
import { Sidebar } from './Sidebar';
import type { ToolDefinition } from './tools';

export interface LayoutProps {
  tools: ToolDefinition[];
  activeTool: string;
  onToolSelect: (toolId: string) => void;
  sidebarCollapsed: boolean;
  onToggleSidebar: () => void;
  onSettingsClick: () => void;
  sidebarLocked?: boolean;
  children?: ReactNode;
}

export function Layout({ tools, activeTool, onToolSelect, sidebarCollapsed, onToggleSidebar, onSettingsClick, sidebarLocked = false, children }: LayoutProps) {
  return (
    <div className="layout">
      <Sidebar
        tools={tools}
        activeTool={activeTool}
        onToolSelect={onToolSelect}
        collapsed={sidebarCollapsed}
        onToggleCollapse={onToggleSidebar}
        onSettingsClick={onSettingsClick}
        locked={sidebarLocked}
      />
      <main className="layout-main">{children}</main>
    </div>
  );
}
