import { describe, expect, it } from 'vitest';
import { connectionParams, emptyDbConfig } from '../database/connection';
import { dbHintToConfig } from './dbHintToConfig';

describe('dbHintToConfig', () => {
  it('leaves everything empty without a hint', () => {
    expect(dbHintToConfig(null)).toEqual(emptyDbConfig());
  });

  it('fills the hinted fields and never a password', () => {
    const config = dbHintToConfig({
      dbKind: 'snowflake',
      dbHost: 'h',
      dbPort: '1',
      dbDatabase: 'd',
      dbUser: 'u',
      dbAccount: 'a',
      dbWarehouse: 'w',
      dbSchema: 's',
      dbRole: 'r',
      dbRegion: 'eu',
    });
    expect(config).toMatchObject({
      host: 'h',
      port: '1',
      database: 'd',
      username: 'u',
      password: '',
      account: 'a',
      warehouse: 'w',
      schema: 's',
      role: 'r',
      region: 'eu',
    });
    expect(config.useSsl).toBeUndefined();
  });

  it.each([
    [{ dbKind: 'mysql' }, '3306'],
    [{ dbKind: 'snowflake' }, ''],
    [{ dbKind: 'nosuch' }, ''],
    [{ dbKind: 'postgres', dbPort: '6543' }, '6543'],
  ])('port of %j is %j', (hint, port) => {
    expect(dbHintToConfig(hint).port).toBe(port);
  });

  it.each([
    ['false', 'disable'],
    ['true', undefined],
    [undefined, undefined],
  ])('dbUseSsl %s gives sslmode %s for postgres', (dbUseSsl, sslmode) => {
    const config = dbHintToConfig({ dbKind: 'postgres', dbUseSsl });
    expect(connectionParams('postgres', config).connectionParams.sslmode).toBe(sslmode);
  });
});
