import type { GenerationRecord } from '../api';
import { firstSelectedTable } from '../docs/firstSelectedTable';
import { isPlainObject, parseJsonText } from '../lib/parseJsonText';

const DOC_TYPES = ['rest', 'graphql', 'soap', 'grpc', 'mcp'];

/** The documentation page of a generation, if its type has one and it serves tables. */
export function docsRoute(record: GenerationRecord): string | undefined {
  const type = record.generatorType;
  if (!type || !DOC_TYPES.includes(type) || record.customQuery) return undefined;
  const name = firstSelectedTable(record.tableSelections) ?? record.endpointName;
  return name ? `/docs/${type}/${encodeURIComponent(name)}` : undefined;
}

export function testerRoute(record: GenerationRecord): string | undefined {
  if (record.generatorType === 'graphql') return '/graphql-tester';
  if (record.generatorType === 'grpc') return '/grpc-tester';
  return undefined;
}

const text = (value: unknown) =>
  typeof value === 'string' || typeof value === 'number' ? String(value) : '';

/** "kind · host:port/database · user=name" from the sanitized connection, if any part is known. */
export function sourceLine(record: GenerationRecord): string | undefined {
  const config = parseJsonText(record.dbConfigSanitized);
  if (!isPlainObject(config)) return undefined;
  const kind = text(config.kind) || (record.dbKind ?? '');
  const host = text(config.host);
  const port = text(config.port);
  const place = host ? (port ? `${host}:${port}` : host) : '';
  const database = text(config.database);
  const where = database ? (place ? `${place}/${database}` : database) : place;
  const user = text(config.username);
  const parts = [kind, where, user ? `user=${user}` : ''].filter(Boolean);
  return parts.length > 0 ? parts.join(' · ') : undefined;
}
