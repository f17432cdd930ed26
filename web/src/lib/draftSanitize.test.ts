import { describe, expect, it } from 'vitest';
import { credentialAllowlist, sanitizeDbConfig } from './draftSanitize';

const full = {
  host: 'db',
  port: '5432',
  database: 'shop',
  username: 'app',
  password: 'pw',
  accessKeyId: 'AK',
  secretAccessKey: 'SK',
  region: 'eu-west-1',
  account: 'acct',
  warehouse: 'wh',
  schema: 'public',
  role: 'r',
  useSsl: true,
};

describe('sanitizeDbConfig', () => {
  it.each([
    [
      'postgres',
      { host: 'h', port: '', password: 'pw', useSsl: false },
      { host: 'h', useSsl: false },
    ],
    ['postgres', { host: 'h', port: 0, database: null }, { host: 'h', port: 0 }],
    [
      'sqlserver',
      full,
      { host: 'db', port: '5432', database: 'shop', username: 'app', useSsl: true },
    ],
    ['mssql', full, { host: 'db', port: '5432', database: 'shop', username: 'app', useSsl: true }],
    [
      'snowflake',
      full,
      {
        host: 'db',
        port: '5432',
        database: 'shop',
        username: 'app',
        account: 'acct',
        warehouse: 'wh',
        schema: 'public',
        role: 'r',
      },
    ],
    ['dynamodb', full, { region: 'eu-west-1' }],
    ['bigquery', full, {}],
    ['_comment', full, {}],
    [null, full, {}],
    ['postgres', null, {}],
  ])('%s keeps only its allowed fields with a value', (engine, config, expected) => {
    expect(sanitizeDbConfig(engine, config)).toEqual(expected);
  });

  it('never allows a password or key, for any engine', () => {
    for (const fields of Object.values(credentialAllowlist)) {
      expect(fields).not.toContain('password');
      expect(fields).not.toContain('accessKeyId');
      expect(fields).not.toContain('secretAccessKey');
    }
    expect(Object.keys(credentialAllowlist).sort()).toEqual([
      'dynamodb',
      'mongodb',
      'mssql',
      'mysql',
      'oracle',
      'postgres',
      'snowflake',
      'sqlserver',
    ]);
  });
});
