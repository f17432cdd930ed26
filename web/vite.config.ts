/// <reference types="vitest/config" />
import { execFileSync } from 'node:child_process';
import { build as esbuild } from 'esbuild';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

// The editor library starts its workers from fixed URLs (see the inline
// MonacoEnvironment in index.html), so they are bundled as classic scripts
// under stable names instead of going through the hashed module graph.
const monacoWorkers: Record<string, string> = {
  'monacoeditorwork/json.worker.bundle.js': 'monaco-editor/language/json/json.worker.js',
  'monacoeditorwork/editor.worker.bundle.js': 'monaco-editor/editor/editor.worker.js',
};

function monacoEditorWorkers(): Plugin {
  return {
    name: 'monaco-editor-workers',
    apply: 'build',
    async generateBundle() {
      for (const [fileName, entry] of Object.entries(monacoWorkers)) {
        const out = await esbuild({
          entryPoints: [entry],
          bundle: true,
          format: 'iife',
          minify: true,
          write: false,
          logLevel: 'silent',
        });
        this.emitFile({ type: 'asset', fileName, source: out.outputFiles[0].contents });
      }
    },
  };
}

// The policy admits fonts only from the app itself: drop fonts that a library's style sheet
// carries inline as data URLs (their text falls back to the page's own fonts).
function dropInlineFonts(): Plugin {
  return {
    name: 'drop-inline-fonts',
    transform(code, id) {
      if (!id.endsWith('.css') || !code.includes('data:font')) return null;
      return { code: code.replace(/@font-face\s*\{[^}]*data:font[^}]*\}/g, ''), map: null };
    },
  };
}

function sourceRevision(): string {
  try {
    const head = execFileSync('git', ['rev-parse', 'HEAD'], {
      cwd: import.meta.dirname,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
    return /^[0-9a-f]{7,}$/.test(head) ? head.slice(0, 7) : 'unknown';
  } catch {
    return 'unknown';
  }
}

export default defineConfig(({ mode }) => ({
  // Absolute asset URLs: the router uses real paths, and a reload at "/drafts/trash"
  // must still find "/assets/...", not "/drafts/assets/...".
  base: '/',
  define: {
    __BUILD_INFO__: JSON.stringify({
      revision: sourceRevision(),
      environment: mode,
      builtAt: new Date().toISOString(),
    }),
  },
  plugins: [react(), monacoEditorWorkers(), dropInlineFonts()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Below this size Vite would inline icons into the bundle; keep every asset a file.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    css: false,
    restoreMocks: true,
    // A guard against hangs, not a speed check: the suites run beside others on a busy machine.
    testTimeout: 30000,
  },
}));
