import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// The agent's version has one home, the CMake project; a build passes its own
// (KELVO_APP_VERSION, e.g. a release built as another version).
function projectVersion(): string {
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const found = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!found) throw new Error('CMakeLists.txt names no project version');
  return found[1];
}

// The build must yield exactly four files: index.html and, under assets/, the
// main script, the on-demand deep-link module and the stylesheet. The native
// side embeds them as its asset table.
export default defineConfig({
  base: '/',
  publicDir: false,
  envPrefix: 'KELVO_',
  define: { __KELVO_APP_VERSION__: JSON.stringify(process.env.KELVO_APP_VERSION || projectVersion()) },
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
