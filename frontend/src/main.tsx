import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installEditorWorkers } from './shell/editorWorkers';

installEditorWorkers();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <div />
  </StrictMode>,
);
