// The flashing workflow: the flash manager, its stages and its progress figures.
export * from './types';
export * from './progress';
export * from './felStage';
export * from './fesStage';
export * from './bootFiles';
export { FlashManager, flashManager } from './flashManager';
