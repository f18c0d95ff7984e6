/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { PALETTES } from './src/themes/palettes.ts';
import { headScriptSource } from './src/themes/headScript.ts';

/** Puts the stored-theme script into the document's head, where it runs before the first frame. */
function themeHeadScript(): Plugin {
  return {
    name: 'quorvane-theme-head-script',
    transformIndexHtml: () => [{ tag: 'script', children: headScriptSource(PALETTES), injectTo: 'head' }],
  };
}

export default defineConfig({
  plugins: [react(), themeHeadScript()],
  // The page is served from the application's own scheme, so every asset URL stays
  // relative to the document and nothing ever points at another origin.
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The embedded files are compressed by the native build; a large bundle is expected.
    chunkSizeWarningLimit: 8192,
    assetsInlineLimit: 0,
  },
  worker: {
    format: 'es',
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    setupFiles: ['src/testSetup.ts'],
    testTimeout: 30000,
  },
});
