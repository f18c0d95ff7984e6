/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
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
  },
});
