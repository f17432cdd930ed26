// @vitest-environment node
import { readFileSync } from 'node:fs';
import postcss from 'postcss';
import tailwind from 'tailwindcss';
import { describe, expect, it, vi } from 'vitest';
import tailwindConfig from '../../tailwind.config';

const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
const inlineScript = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

type Env = { globalAPI: boolean; getWorkerUrl(moduleId: string, label: string): unknown };

// Runs the page's inline script against a fake window, optionally with a rewritten worker path.
function loadEnvironment(pageUrl: string, replace?: [string, string]) {
  const script = replace ? inlineScript.replace(...replace) : inlineScript;
  const url = new URL(pageUrl);
  const location = {
    hash: url.hash,
    search: url.search,
    pathname: url.pathname,
    toString: () => url.href,
  };
  const win: { location: typeof location; MonacoEnvironment?: Env } = { location };
  const blobs: { parts: string[]; type: string }[] = [];
  class FakeBlob {
    constructor(parts: string[], options: { type: string }) {
      blobs.push({ parts, type: options.type });
    }
  }
  const createObjectURL = vi.fn(() => 'blob:fake');
  new Function('window', 'Blob', 'URL', script)(win, FakeBlob, { createObjectURL });
  return { env: win.MonacoEnvironment!, blobs, createObjectURL };
}

describe('MonacoEnvironment', () => {
  it('is the first thing in the head', () => {
    expect(html).toMatch(/<head>\s*<script>/);
  });

  it.each([
    ['json', './monacoeditorwork/json.worker.bundle.js'],
    ['editorWorkerService', './monacoeditorwork/editor.worker.bundle.js'],
    ['graphql', undefined],
    ['', undefined],
    ['constructor', undefined],
    ['__proto__', undefined],
    ['toString', undefined],
  ])('getWorkerUrl(%j)', (label, expected) => {
    const { env } = loadEnvironment('app://localhost/index.html');
    expect(env.globalAPI).toBe(false);
    expect(env.getWorkerUrl('ignored', label)).toBe(expected);
  });

  it('returns an absolute worker URL on the page origin unchanged', () => {
    const absolute = 'http://localhost:5173/monacoeditorwork/json.worker.bundle.js';
    const { env, createObjectURL } = loadEnvironment('http://localhost:5173/dravin?x=1#top', [
      './monacoeditorwork/json.worker.bundle.js',
      absolute,
    ]);
    expect(env.getWorkerUrl('x', 'json')).toBe(absolute);
    expect(createObjectURL).not.toHaveBeenCalled();
  });

  it('starts a worker from another origin through a same-origin blob', () => {
    const foreign = 'https://cdn.example.test/json.worker.js';
    const { env, blobs } = loadEnvironment('app://localhost/history/abc?tab=logs#l2', [
      './monacoeditorwork/json.worker.bundle.js',
      foreign,
    ]);
    expect(env.getWorkerUrl('x', 'json')).toBe('blob:fake');
    expect(blobs).toEqual([
      { parts: [`/*json*/importScripts("${foreign}");`], type: 'application/javascript' },
    ]);
  });
});

describe('theme', () => {
  const generate = async (classes: string) => {
    const config = { ...tailwindConfig, content: [{ raw: classes }] };
    const result = await postcss([tailwind(config)]).process('@tailwind utilities;', {
      from: undefined,
    });
    return result.css.replace(/\s+/g, ' ');
  };

  it.each([
    ['border-border/60', 'border-color: hsl(var(--border) / 0.6)'],
    ['bg-sidebar', 'background-color: hsl(var(--sidebar-background) /'],
    ['rounded-lg', 'border-radius: var(--radius)'],
    ['rounded-md', 'border-radius: calc(var(--radius) - 2px)'],
    ['rounded-xl', 'border-radius: 0.75rem'],
    ['font-mono', 'font-family: JetBrains Mono, monospace'],
    ['bg-amber-500', 'background-color: rgb(245 158 11'],
  ])('%s', async (cls, declaration) => {
    expect(await generate(cls)).toContain(declaration);
  });
});
