// Ends or restarts the application. Neither promise settles when the call succeeds.
import { invoke } from './bridge';

export function exit(code = 0): Promise<void> {
  return invoke('plugin:process|exit', { code });
}

export function relaunch(): Promise<void> {
  return invoke('plugin:process|restart');
}
