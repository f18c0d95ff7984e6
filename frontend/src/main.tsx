import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initI18n } from './i18n';
import { AppRoot } from './shell/AppRoot';
import { installEditorWorkers } from './shell/editorWorkers';
import { setFlashRunState } from './shell/flashRunState';
import { flashManager } from './flash';
import './styles/index.css';

void initI18n();
installEditorWorkers();
setFlashRunState(flashManager);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
