// A small YAML writer for the OpenAPI dialog: plain JSON values only, keys in insertion order.

const NEEDS_QUOTES = /[:#\n"'{}[\],&*?|>!%@`]/;

function scalarText(value: string): string {
  const quoted = value === '' || value.trim() !== value || NEEDS_QUOTES.test(value);
  return quoted ? JSON.stringify(value) : value;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function listItem(item: unknown, depth: number, indent: string): string {
  if (isObject(item)) {
    const [first, ...rest] = toYaml(item, depth + 1).split('\n');
    return [`${indent}- ${first.trimStart()}`, ...rest].join('\n');
  }
  if (Array.isArray(item)) return `${indent}-\n${toYaml(item, depth + 1)}`;
  return `${indent}- ${toYaml(item, 0)}`;
}

function entry(key: string, value: unknown, depth: number, indent: string): string {
  if (Array.isArray(value) && value.length === 0) return `${indent}${key}: []`;
  if (isObject(value) && Object.keys(value).length === 0) return `${indent}${key}: {}`;
  if (Array.isArray(value) || isObject(value)) {
    return `${indent}${key}:\n${toYaml(value, depth + 1)}`;
  }
  return `${indent}${key}: ${toYaml(value, 0)}`;
}

export function toYaml(value: unknown, depth = 0): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'boolean' || typeof value === 'number') return String(value);
  if (typeof value === 'string') return scalarText(value);
  const indent = '  '.repeat(depth);
  if (Array.isArray(value)) {
    if (value.length === 0) return '[]';
    return value.map((item) => listItem(item, depth, indent)).join('\n');
  }
  if (isObject(value)) {
    const entries = Object.entries(value);
    if (entries.length === 0) return '{}';
    return entries.map(([key, item]) => entry(key, item, depth, indent)).join('\n');
  }
  return JSON.stringify(value);
}
