// @vitest-environment node
// The core stays free of the screen framework, so it can be tested and
// reused without a DOM renderer.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const CORE = __dirname;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? sources(join(dir, entry.name)) : entry.name.endsWith('.ts') ? [join(dir, entry.name)] : [],
  );
}

describe('core boundary', () => {
  it.each(sources(CORE).map((file) => [file.slice(CORE.length + 1), file]))('%s imports neither preact nor the screens', (_name, file) => {
    const imports = [...readFileSync(file, 'utf8').matchAll(/from\s+['"]([^'"]+)['"]/g)].map((m) => m[1]);
    expect(imports.filter((spec) => spec.startsWith('preact') || spec.includes('/ui/'))).toEqual([]);
  });
});
