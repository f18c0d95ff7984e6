import { useTranslation } from 'react-i18next';
import { ChevronLeft, ChevronRight, Settings } from 'lucide-react';
import { APP_VERSION } from './appVersion';
import type { ToolDefinition } from './tools';

export interface SidebarProps {
  tools: ToolDefinition[];
  activeTool: string;
  onToolSelect: (toolId: string) => void;
  collapsed: boolean;
  onToggleCollapse: () => void;
  onSettingsClick?: () => void;
  locked?: boolean;
}

export function Sidebar({ tools, activeTool, onToolSelect, collapsed, onToggleCollapse, onSettingsClick, locked = false }: SidebarProps) {
  const { t } = useTranslation();
  const classes = ['sidebar', collapsed && 'sidebar--collapsed', locked && 'sidebar--locked'].filter(Boolean).join(' ');
  return (
    <aside className={classes}>
      <div className="sidebar-header">
        {!collapsed && (
          <div>
            <h1>
              {t('sidebar.title')} <span className="sidebar-version">v{APP_VERSION}</span>
            </h1>
            <div className="sidebar-subtitle">{t('sidebar.subtitle')}</div>
          </div>
        )}
        <button
          type="button"
          className="sidebar-toggle"
          title={collapsed ? t('sidebar.expand') : t('sidebar.collapse')}
          onClick={onToggleCollapse}
          disabled={locked}
        >
          {collapsed ? <ChevronRight size={16} /> : <ChevronLeft size={16} />}
        </button>
      </div>
      <nav className="sidebar-nav">
        {tools.map((tool) => {
          const active = tool.id === activeTool;
          const disabled = locked && !active;
          const itemClasses = ['sidebar-item', active && 'active', disabled && 'sidebar-item--disabled'].filter(Boolean).join(' ');
          return (
            <button
              type="button"
              key={tool.id}
              className={itemClasses}
              data-tool-id={tool.id}
              title={collapsed ? tool.name : tool.description}
              disabled={disabled}
              onClick={() => {
                if (!disabled) onToolSelect(tool.id);
              }}
            >
              <span className="sidebar-item-icon">{tool.icon}</span>
              {!collapsed && <span className="sidebar-item-name">{tool.name}</span>}
            </button>
          );
        })}
      </nav>
      <div className="sidebar-footer">
        {onSettingsClick && (
          <button type="button" className="sidebar-settings-btn" title={t('sidebar.settings')} onClick={onSettingsClick} disabled={locked}>
            <Settings size={18} />
            {!collapsed && <span>{t('sidebar.settings')}</span>}
          </button>
        )}
      </div>
    </aside>
  );
}
