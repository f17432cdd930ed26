import type { DbConfig } from './connection';
import { isSearchEngine } from './databaseCatalog';

export interface ConnectionField {
  label: string;
  key: keyof Omit<DbConfig, 'useSsl'>;
  placeholder: string;
  secret?: boolean;
  /** Redacted from diagnostics though shown in the clear. */
  redact?: boolean;
  optional?: boolean;
  help?: string;
}

const SECRET = '••••••••';

const GROUPS: Record<string, ConnectionField[]> = {
  dynamodb: [
    { label: 'AWS Region', key: 'region', placeholder: 'us-east-1' },
    { label: 'Table Name / Prefix', key: 'database', placeholder: 'my-table' },
    {
      label: 'Access Key ID',
      key: 'accessKeyId',
      placeholder: 'AKIAIOSFODNN7EXAMPLE',
      redact: true,
    },
    { label: 'Secret Access Key', key: 'secretAccessKey', placeholder: SECRET, secret: true },
  ],
  bigquery: [
    { label: 'Project ID', key: 'host', placeholder: 'my-gcp-project' },
    { label: 'Dataset', key: 'database', placeholder: 'my_dataset' },
    {
      label: 'Service Account Key (JSON)',
      key: 'password',
      placeholder: 'Paste JSON key or path',
      secret: true,
    },
  ],
  snowflake: [
    {
      label: 'Account Identifier',
      key: 'account',
      placeholder: 'orgname-accountname',
      help: 'Format: orgname-accountname or legacy account locator',
    },
    { label: 'Warehouse', key: 'warehouse', placeholder: 'COMPUTE_WH' },
    { label: 'Database', key: 'database', placeholder: 'MY_DATABASE' },
    { label: 'Username', key: 'username', placeholder: 'snowflake_user' },
    { label: 'Password', key: 'password', placeholder: SECRET, secret: true },
    { label: 'Role', key: 'role', placeholder: 'ACCOUNTADMIN', optional: true },
  ],
};

/** The form's fields for an engine, in display order. */
export function connectionFields(engine: string): ConnectionField[] {
  const group = GROUPS[engine];
  if (group) return group;
  const database: ConnectionField = isSearchEngine(engine)
    ? { label: 'Index / Alias', key: 'database', placeholder: 'my-index' }
    : { label: 'Database Name', key: 'database', placeholder: 'my_database' };
  return [
    { label: 'Host / Endpoint', key: 'host', placeholder: 'localhost or db.example.com' },
    { label: 'Port', key: 'port', placeholder: 'Port' },
    database,
    { label: 'Username', key: 'username', placeholder: 'db_user' },
    { label: 'Password', key: 'password', placeholder: SECRET, secret: true },
  ];
}

/** Engines whose form offers the SSL switch. */
export const hasSslSwitch = (engine: string): boolean => !(engine in GROUPS);
