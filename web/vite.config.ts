import { defineConfig } from 'vitest/config';

// The build must yield exactly four files: index.html and, under assets/, the
// main script, the on-demand deep-link module and the stylesheet. The native
// side embeds them as its asset table.
export default defineConfig({
  base: '/',
  publicDir: false,
  envPrefix: 'KELVO_',
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'safari16',
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
