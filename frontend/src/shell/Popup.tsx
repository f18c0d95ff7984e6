import { useEffect, useState } from 'react';

export type PopupType = 'info' | 'success' | 'error' | 'warning';

const GLYPHS: Record<PopupType, string> = { success: '✓', error: '✕', warning: '!', info: 'i' };

export interface PopupProps {
  visible: boolean;
  type?: PopupType;
  title?: string;
  message?: string;
  duration?: number;
  onClose?: () => void;
}

export function Popup({ visible, type = 'info', title, message, duration, onClose }: PopupProps) {
  const [shown, setShown] = useState(visible);
  useEffect(() => setShown(visible), [visible]);

  const close = () => {
    setShown(false);
    onClose?.();
  };

  useEffect(() => {
    if (!visible || !duration || duration <= 0) return;
    const timer = setTimeout(() => {
      setShown(false);
      onClose?.();
    }, duration);
    return () => clearTimeout(timer);
    // The timer follows only `visible` and `duration`; a new onClose does not restart it.
  }, [visible, duration]);

  if (!shown) return null;
  return (
    <div className="popup-overlay" onClick={close}>
      <div className={`popup popup-${type}`} role="dialog" onClick={(e) => e.stopPropagation()}>
        <div className="popup-header">
          <span className="popup-icon">{GLYPHS[type]}</span>
          {title && <span className="popup-title">{title}</span>}
          <button type="button" className="popup-close" onClick={close}>
            ✕
          </button>
        </div>
        {message && <div className="popup-message">{message}</div>}
      </div>
    </div>
  );
}
