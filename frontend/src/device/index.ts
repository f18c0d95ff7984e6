// The page's clients of the native device, download, hot-plug and ADB services.
export * from './efexError';
export * from './deviceSession';
export * from './callbackManager';
export * from './download';
export * from './hotplug';
export * from './adb';
export { adbHandler } from './adbToFel';
