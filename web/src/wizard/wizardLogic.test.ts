import { describe, expect, it } from 'vitest';
import { connectionParams, defaultSchema, emptyDbConfig } from '../database/connection';
import { splitQualified, toAvailableTable } from './availableTable';
import { patchFromDraft } from './draftState';
import { emptyFieldMapping } from './fieldMapping/fieldMapping';
import { queryModeArgs, tablesModeArgs } from './generate';
import { guardDecision, InputInvalidationGuard } from './inputInvalidationGuard';
import { emptyMcpConfig } from './security/mcpConfig';
import { syncPerTable } from './selectionUpkeep';
import { autoBundleName, canMoveOn, effectiveApiName, isReachable, nextBlocker } from './steps';
import { cachedTables } from './tableListing';
import {
  createWizardStore,
  invalidateOutput,
  undoInvalidation,
  type WizardModel,
} from './wizardState';

const model = (patch: Partial<WizardModel> = {}): WizardModel => ({
  ...createWizardStore().getState(),
  ...patch,
});

describe('default schema', () => {
  it.each([
    [['information_schema', 'sales'], ['sales']],
    [['sys', 'system'], ['sys']],
    [['pg_catalog', 'zeta', 'public'], ['public']],
    [['MYSQL', 'Performance_Schema'], ['MYSQL']],
    [[], []],
  ])('%j selects %j', (schemas, expected) => {
    expect(defaultSchema(schemas)).toEqual(expected);
  });

  // On MySQL and MariaDB a schema is a database: the one the form names, never another.
  it.each([
    ['walk1chinook', ['Chinook', 'information_schema', 'walk1chinook'], ['walk1chinook']],
    ['Shop', ['inventory', 'shop'], ['shop']],
    ['missing', ['Chinook', 'shop'], []],
    ['', ['information_schema', 'shop'], ['shop']],
  ])('MySQL database %j among %j selects %j', (database, schemas, expected) => {
    expect(defaultSchema(schemas, 'mysql', database)).toEqual(expected);
  });

  it('keeps "public" on PostgreSQL whatever the database is called', () => {
    expect(defaultSchema(['app', 'public'], 'postgres', 'app')).toEqual(['public']);
  });
});

describe('connection parameters', () => {
  const config = { ...emptyDbConfig(), host: 'h', port: '5432', password: 'pw', region: 'r' };
  it.each([
    ['postgres', { ...config, useSsl: false }, { sslmode: 'disable' }],
    ['postgres', config, {}],
    [
      'snowflake',
      { ...config, useSsl: false },
      { account: '', warehouse: '', schema: '', role: '' },
    ],
    ['dynamodb', config, { region: 'r', accessKeyId: '', secretAccessKey: '' }],
  ])('%s', (engine, cfg, extra) => {
    expect(connectionParams(engine, cfg)).toEqual({
      databaseType: engine,
      connectionParams: {
        host: 'h',
        port: '5432',
        database: '',
        username: '',
        password: 'pw',
        ...extra,
      },
    });
  });
});

describe('gating', () => {
  const insecure: Partial<WizardModel> = {
    connectionStatus: 'success',
    selectedSchemas: ['a'],
    validation: { sslModeUsed: 'disable' },
  };
  it.each<[number, Partial<WizardModel>, string | null]>([
    [0, {}, 'Choose a database engine to continue.'],
    [0, { selectedDb: 'postgres' }, null],
    [1, { connectionStatus: 'success', selectedSchemas: [] }, 'Pick at least one schema'],
    [1, { connectionStatus: 'success', selectedSchemas: ['public'] }, null],
    [1, { connectionStatus: 'error', selectedSchemas: ['public'] }, 'Validate the connection'],
    [1, insecure, 'Acknowledge the unencrypted connection'],
    [
      1,
      {
        ...insecure,
        insecureAck: { acceptedAt: 1, host: 'h', sslModeUsed: 'disable', reason: 'user_disabled' },
      },
      null,
    ],
    [2, { tableMode: 'query', customQuery: '  ' }, 'Write a query to continue.'],
    [2, { tableMode: 'query', customQuery: 'select 1' }, 'Run Preview'],
    [2, { tableMode: 'query', customQuery: 'select 2', previewedQuery: 'select 1' }, 'Run Preview'],
    [2, { tableMode: 'query', customQuery: 'select 1', previewedQuery: 'select 1' }, null],
    [2, { tableMode: 'tables', customQuery: 'select 1' }, 'Select at least one table'],
    [2, { selectedTables: ['public.a'] }, null],
    [3, {}, null],
    [4, {}, 'Choose an API type to continue.'],
    [4, { selectedApiType: 'rest' }, null],
  ])('step %i with %j needs %j', (step, patch, blocker) => {
    const s = model(patch);
    if (blocker === null) expect(nextBlocker(step, s)).toBeNull();
    else expect(nextBlocker(step, s)).toContain(blocker);
    expect(canMoveOn(step, s)).toBe(blocker === null);
  });

  it('has no Next on the last step', () => {
    expect(canMoveOn(8, model())).toBe(false);
  });

  const reach =
    (patch: Partial<WizardModel>, publishBusy = false) =>
    (k: number) =>
      isReachable(k, { ...model(patch), publishBusy });
  it('reaches up to the furthest step and the next one when the current step allows', () => {
    const r = reach({ currentStep: 2, furthestStep: 4, selectedTables: [] });
    expect([-1, 0, 2, 4, 5, 6, 9].map(r)).toEqual([false, true, true, true, false, false, false]);
    expect(reach({ currentStep: 4, furthestStep: 4, selectedApiType: 'rest' })(5)).toBe(true);
  });
  it('keeps Preview and Publish closed until something is generated, and Publish shut while busy', () => {
    expect(reach({ currentStep: 7, furthestStep: 7 })(7)).toBe(false);
    expect(reach({ currentStep: 6, furthestStep: 8, generated: true })(8)).toBe(true);
    expect(reach({ currentStep: 8, furthestStep: 8, generated: true }, true)(3)).toBe(false);
  });
});

describe('bundle names', () => {
  it('names a multi-table bundle by a digest of its sorted table parts', async () => {
    // printf 'orders,users' | sha256sum
    const name = await autoBundleName(['sales.users', 'public.orders']);
    expect(name).toBe('api_943415');
    expect(await autoBundleName(['public.orders', 'sales.users'])).toBe(name);
    expect(await autoBundleName(['public.users'])).toBe('');
    expect(await autoBundleName([])).toBe('');
  });
  it.each([
    [['public.users'], 'b', 'users'],
    [['a.x', 'b.y'], 'bundle', 'bundle'],
    [[], 'imported', 'imported'],
  ])('%j with bundle %s is named %s', (selectedTables, bundleName, expected) => {
    expect(effectiveApiName({ selectedTables, bundleName })).toBe(expected);
  });
});

const maskedUsers = {
  table: 'users',
  schema: 'public',
  mutationPolicy: 'read_only' as const,
  maskedColumns: ['email'],
  omittedColumns: [],
  toolRoleGrants: {},
};

describe('gen_generate arguments', () => {
  it.each<[string, Partial<WizardModel>, Record<string, unknown>]>([
    [
      'one table, all columns',
      {
        selectedApiType: 'rest',
        selectedTables: ['public.users'],
        selectedColumnsByTable: { 'public.users': [] },
      },
      { api_type: 'rest', table_name: 'users', schema: 'public' },
    ],
    [
      'one table without schema, chosen columns',
      {
        selectedApiType: 'graphql',
        selectedTables: ['users'],
        selectedColumnsByTable: { users: ['id'] },
      },
      { api_type: 'graphql', table_name: 'users', selected_columns: ['id'] },
    ],
    [
      'bundle',
      {
        selectedApiType: 'rest',
        selectedTables: ['sales.orders', 'users'],
        bundleName: 'api_abc123',
        selectedColumnsByTable: { 'sales.orders': ['id', 'total'] },
      },
      {
        api_type: 'rest',
        table_names: ['orders', 'users'],
        bundle_name: 'api_abc123',
        schemas: ['sales', null],
        selected_columns_by_table: { orders: ['id', 'total'] },
      },
    ],
    [
      'mcp',
      {
        selectedApiType: 'mcp',
        selectedTables: ['public.users'],
        mcpConfig: {
          perTable: [
            {
              table: 'users',
              mutationPolicy: 'read_only',
              maskedColumns: ['email'],
              omittedColumns: [],
              toolRoleGrants: {},
            },
          ],
          dbRole: '  ',
          enableAudit: true,
          enableRollback: false,
        },
        availableTables: [
          toAvailableTable({ name: 'users', schema: 'public', columns: ['id', 'email'] }),
        ],
      },
      {
        api_type: 'mcp',
        table_name: 'users',
        schema: 'public',
        mutation_policy_by_table: { users: 'read_only' },
        enable_audit: true,
        enable_rollback: false,
        masked_columns_by_table: { users: ['email'] },
        columns_by_table: { users: ['id', 'email'] },
      },
    ],
    [
      'rest with a mapping, a mask and access rules',
      {
        selectedApiType: 'rest',
        selectedTables: ['public.users'],
        fieldMappingByTable: {
          'public.users': { ...emptyFieldMapping(), endpointName: ' People ', sortable: ['id'] },
        },
        mcpConfig: { ...emptyMcpConfig(), perTable: [maskedUsers] },
        abacPolicy: {
          enabled: true,
          attributeSchema: [],
          rules: [
            {
              id: 'r',
              effect: 'allow',
              action: ['read'],
              resource: { table: ['users'] },
              conditions: [],
              public: true,
            },
          ],
        },
      },
      {
        api_type: 'rest',
        table_name: 'users',
        schema: 'public',
        field_mapping_by_table: {
          users: { endpoint_name: 'People', sortable_columns: ['id'], default_sort: null },
        },
        masked_columns_by_table: { users: ['email'] },
        abac_policy: {
          attribute_schema: [],
          rules: [
            {
              effect: 'allow',
              action: ['read'],
              resource: { table: ['users'] },
              conditions: [],
              public: true,
            },
          ],
          masks_by_table: { users: ['email'] },
        },
      },
    ],
    [
      'soap with rules on and an empty mapping',
      {
        selectedApiType: 'soap',
        selectedTables: ['public.users'],
        fieldMappingByTable: { 'public.users': { ...emptyFieldMapping(), sortable: ['id'] } },
        abacPolicy: { enabled: true, attributeSchema: [], rules: [] },
      },
      { api_type: 'soap', table_name: 'users', schema: 'public' },
    ],
    [
      'grpc drops a numeric mask it cannot carry',
      {
        selectedApiType: 'grpc',
        selectedTables: ['public.users'],
        mcpConfig: {
          ...emptyMcpConfig(),
          perTable: [{ ...maskedUsers, maskedColumns: ['id', 'email'] }],
        },
        availableTables: [
          toAvailableTable({
            name: 'users',
            schema: 'public',
            columns: [
              { name: 'id', type: 'integer' },
              { name: 'email', type: 'text' },
            ],
          }),
        ],
      },
      {
        api_type: 'grpc',
        table_name: 'users',
        schema: 'public',
        masked_columns_by_table: { users: ['email'] },
      },
    ],
  ])('tables mode: %s', (_name, patch, expected) => {
    expect(tablesModeArgs(model(patch))).toEqual(expected);
  });

  it('query mode sends the query untrimmed and the previewed column names', () => {
    const s = model({
      tableMode: 'query',
      customQuery: ' select id from t ',
      selectedApiType: 'rest',
    });
    expect(queryModeArgs(s, ['id', { name: 'n' }])).toEqual({
      api_type: 'rest',
      custom_query: ' select id from t ',
      selected_columns: ['id', 'n'],
      endpoint_name: 'custom_query',
    });
  });
});

describe('input invalidation guard', () => {
  it.each([
    [false, false, 'apply'],
    [false, true, 'apply'],
    [true, false, 'invalidate'],
    [true, true, 'ask'],
  ] as const)('generated %s, preview %s: %s', (generated, preview, decision) => {
    expect(guardDecision(generated, preview)).toBe(decision);
  });

  it('applies nothing when the user declines, and invalidates before applying otherwise', async () => {
    const events: string[] = [];
    const wrap = (answer: boolean) =>
      InputInvalidationGuard({
        isGenerated: true,
        previewRunning: true,
        onInvalidate: () => events.push('invalidate'),
        onConfirmNeeded: async () => answer,
      })((v: string) => events.push(`set ${v}`));
    expect(await wrap(false)('a')).toBe(false);
    expect(events).toEqual([]);
    expect(await wrap(true)('b')).toBe(true);
    expect(events).toEqual(['invalidate', 'set b']);
  });

  it('a draft load drops the undo, the last duration and the preview of the output before it', () => {
    const store = createWizardStore();
    store.setState({ generated: true, result: { generation_id: 'g1' }, selectedApiType: 'rest' });
    invalidateOutput(store);
    store.setState({
      durationMs: 812,
      artifactZip: new Uint8Array(3),
      previewRunning: true,
      serverPort: 8123,
      exposureMode: 'lan',
      lanIp: '127.0.0.2',
    });
    store.setState((s) => patchFromDraft({ selectedApiType: 'graphql' }, s));
    undoInvalidation(store);
    expect(store.getState()).toMatchObject({
      selectedApiType: 'graphql',
      generated: false,
      undoSnapshot: null,
      undoBannerVisible: false,
      durationMs: null,
      artifactZip: null,
      previewRunning: false,
      serverPort: null,
      exposureMode: 'local',
      lanIp: null,
    });
  });

  it('undo puts back the inputs and the output from before the change', () => {
    const store = createWizardStore();
    store.setState({ generated: true, result: { generation_id: 'g1' }, selectedApiType: 'rest' });
    invalidateOutput(store);
    store.setState({ selectedApiType: 'graphql', tableMode: 'query' });
    expect(store.getState()).toMatchObject({
      generated: false,
      result: null,
      undoBannerVisible: true,
    });
    undoInvalidation(store);
    expect(store.getState()).toMatchObject({
      generated: true,
      result: { generation_id: 'g1' },
      selectedApiType: 'rest',
      tableMode: 'query',
      undoBannerVisible: false,
    });
  });
});

describe('tables and their names', () => {
  it('splits at the first dot', () => {
    expect(splitQualified('a.b.c')).toEqual({ schema: 'a', table: 'b.c' });
    expect(splitQualified('t')).toEqual({ schema: null, table: 't' });
  });
  it('builds listed tables from names or column records', () => {
    expect(
      toAvailableTable({
        name: 't',
        schema: 's',
        columns: ['a', { column_name: 'b', data_type: 'int' }, { name: 'c' }],
      }),
    ).toEqual({
      name: 't',
      schema: 's',
      qualified: 's.t',
      columns: ['a', 'b', 'c'],
      columnTypes: { b: 'int' },
      rowCount: null,
    });
    expect(toAvailableTable({ name: 'v', schema: 's', view: true }).view).toBe(true);
  });
  it.each([
    [{ hit: true, data: { schemas: ['a', 'b'], tables: [] } }, ['b', 'a'], []],
    [{ hit: true, data: { schemas: ['a'], tables: [] } }, ['a', 'b'], null],
    [{ hit: true, data: { schemas: ['a'] } }, ['a'], null],
    [{ hit: false }, [], null],
  ])('cache answer %j for %j', (answer, schemas, expected) => {
    expect(cachedTables(answer, schemas)).toEqual(expected);
  });
  it('keeps one MCP entry per selected table, reusing same-named ones', () => {
    const config = model().mcpConfig;
    const first = syncPerTable(['a.users'], config);
    const edited = {
      ...first,
      perTable: [{ ...first.perTable[0], mutationPolicy: 'locked' as const }],
    };
    const next = syncPerTable(['b.users', 'a.orders'], edited);
    expect(next.perTable).toMatchObject([
      { table: 'users', schema: 'b', mutationPolicy: 'locked' },
      { table: 'orders', schema: 'a', mutationPolicy: 'read_only' },
    ]);
    expect(syncPerTable(['b.users', 'a.orders'], next)).toBe(next);
  });
});
