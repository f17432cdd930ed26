// Checks the built page against what the shell relies on, and reports the start-up size.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const dist = join(root, 'dist');
const budget = 300 * 1024;
const failures = [];
const check = (ok, message) => ok || failures.push(message);

const inlineScript = (html) => /<script>([\s\S]*?)<\/script>/.exec(html)?.[1];
const source = readFileSync(join(root, 'index.html'), 'utf8');
const built = readFileSync(join(dist, 'index.html'), 'utf8');
const script = inlineScript(built);
check(script !== undefined, 'index.html: no inline script');
check(script === inlineScript(source), 'index.html: the build changed the inline script');

const head = /<head>([\s\S]*)<\/head>/.exec(built)?.[1] ?? '';
const order = [...head.matchAll(/<(script|meta|title|link)\b([^>]*)>/g)].map(([, tag, attrs]) => {
  if (tag === 'link') return `link:${/rel="([^"]+)"/.exec(attrs)?.[1]}`;
  if (tag === 'script') return attrs.includes('type="module"') ? 'module' : 'inline';
  return tag === 'meta' ? `meta:${attrs.includes('charset') ? 'charset' : 'viewport'}` : tag;
});
const expected = [
  'inline',
  'meta:charset',
  'meta:viewport',
  'title',
  'link:icon',
  'link:icon',
  'link:icon',
  'link:apple-touch-icon',
  'module',
  'link:stylesheet',
];
check(order.join() === expected.join(), `index.html: head order is ${order.join(', ')}`);
// Encoding sniffing only looks at the first 1024 bytes.
const charsetEnd = Buffer.from(built).indexOf('>', Buffer.from(built).indexOf('<meta charset'));
check(charsetEnd >= 0 && charsetEnd < 1024, 'index.html: meta charset beyond the first 1024 bytes');
check(
  /<body>\s*<div id="root"><\/div>\s*<\/body>/.test(built),
  'index.html: body must hold only #root',
);

for (const file of [
  'favicon.ico',
  'favicons/favicon-16.png',
  'favicons/favicon-32.png',
  'favicons/favicon-256.png',
  'monacoeditorwork/json.worker.bundle.js',
  'monacoeditorwork/editor.worker.bundle.js',
]) {
  check(existsSync(join(dist, file)), `missing ${file}`);
}

// Everything the page loads before the user does anything: the module script, whatever it
// preloads, and the style sheet.
const startup = [...head.matchAll(/(?:src|href)="(\.?\/)(assets\/[^"]+\.(?:js|css))"/g)].map(
  ([, prefix, path]) => {
    // History routing: a relative URL would break a reload at a nested path.
    check(prefix === '/', `index.html: ${path} is not referenced from the root`);
    return path;
  },
);
check(startup.filter((p) => p.endsWith('.css')).length === 1, 'expected exactly one style sheet');
let raw = 0;
let compressed = 0;
for (const path of startup) {
  const data = readFileSync(join(dist, path));
  const br = brotliCompressSync(data, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  }).length;
  raw += statSync(join(dist, path)).size;
  compressed += br;
  console.log(`${path}: ${data.length} bytes raw, ${br} bytes brotli`);
}
console.log(`start-up total: ${raw} bytes raw, ${compressed} bytes brotli (budget ${budget})`);
check(compressed <= budget, `start-up assets exceed ${budget} bytes brotli`);
if (script) {
  const hash = createHash('sha256').update(script, 'utf8').digest('base64');
  console.log(`inline script: 'sha256-${hash}'`);
}

if (failures.length) {
  for (const f of failures) console.error(`check-dist: ${f}`);
  process.exit(1);
}
console.log('check-dist: ok');
