import { defineConfig } from "vitest/config";

// The back-end serves dist/ from its loopback endpoint under a strict Content
// Security Policy: no inline scripts, everything from the page's own origin.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'node',
  },
});
