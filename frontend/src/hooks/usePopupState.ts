import { useCallback, useState } from 'react';
import type { PopupType } from '../shell/Popup';

export interface PopupRequest {
  visible: boolean;
  type: PopupType;
  title: string;
  message: string;
}

export type ShowPopup = (type: PopupType, title: string, message: string) => void;

export function usePopupState(initialType: PopupType = 'error') {
  const [popup, setPopup] = useState<PopupRequest>({ visible: false, type: initialType, title: '', message: '' });
  const showPopup = useCallback<ShowPopup>(
    (type, title, message) => setPopup({ visible: true, type, title, message }),
    [],
  );
  // The texts stay so that a closing animation still has something to show.
  const hidePopup = useCallback(() => setPopup((current) => ({ ...current, visible: false })), []);
  return { popup, showPopup, hidePopup };
}
