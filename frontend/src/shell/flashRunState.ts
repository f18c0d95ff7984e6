/** What the shell needs of the flash manager to lock the sidebar while a run is in progress. */
export interface FlashRunState {
  getIsFlashing(): boolean;
  onProgress(callback: (progress: unknown) => void): () => void;
  onComplete(callback: (success: boolean) => void): () => void;
}

const idle: FlashRunState = {
  getIsFlashing: () => false,
  onProgress: () => () => {},
  onComplete: () => () => {},
};

let source: FlashRunState = idle;

/** Connects the page's single flash manager; the page's start-up does this once. */
export function setFlashRunState(next: FlashRunState): void {
  source = next;
}

export function flashRunState(): FlashRunState {
  return source;
}
