import type { ReactNode } from 'react';

export interface PageContainerProps {
  title: string;
  description?: string;
  children?: ReactNode;
}

export function PageContainer({ title, description, children }: PageContainerProps) {
  return (
    <div className="page-container">
      <div className="page-header">
        <h2 className="page-title">{title}</h2>
        {description && <p className="page-description">{description}</p>}
      </div>
      <div className="page-content">{children}</div>
    </div>
  );
}
