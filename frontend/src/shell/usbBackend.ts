import { invoke } from '../platform';

/** Tells the native side which USB transport to use. */
export function setUsbBackend(backend: string): Promise<void> {
  return invoke('efex_set_usb_backend', { backend });
}
