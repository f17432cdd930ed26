import { defaultPortOf } from '../database/databaseCatalog';
import { emptyDbConfig, type DbConfig } from '../database/connection';

export type DbHint = Partial<Record<string, string>>;

/** Connection fields pre-filled from a run link's hint; a password never comes from a link. */
export function dbHintToConfig(hint: DbHint | null | undefined): DbConfig {
  const config = emptyDbConfig();
  if (!hint) return config;
  config.host = hint.dbHost ?? '';
  config.port = hint.dbPort ?? defaultPortOf(hint.dbKind ?? '');
  config.database = hint.dbDatabase ?? '';
  config.username = hint.dbUser ?? '';
  config.account = hint.dbAccount ?? '';
  config.warehouse = hint.dbWarehouse ?? '';
  config.schema = hint.dbSchema ?? '';
  config.role = hint.dbRole ?? '';
  config.region = hint.dbRegion ?? '';
  if (hint.dbUseSsl === 'false') config.useSsl = false;
  return config;
}
