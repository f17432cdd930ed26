import { describe, expect, it } from 'vitest';
import { landingValues, runValues } from './pickupValues';

const manifest = {
  bundle_name: 'm_bundle',
  api_type: 'graphql',
  tables: ['public.m1', 'public.m2'],
  pickup_dir: '/p/m',
};

describe('landing values', () => {
  it('prefer the navigation state over the manifest', () => {
    const state = {
      generation_id: 'g1',
      bundle_name: 's_bundle',
      api_type: 'grpc',
      tables: ['public.s1'],
      pickup_dir: '/p/s',
      artifact_path: '/p/s.zip',
      db_hint: { dbKind: 'postgres' },
    };
    const v = landingValues(state, manifest, { published: true });
    expect(v).toMatchObject({
      bundleName: 's_bundle',
      apiType: 'grpc',
      firstTable: 'public.s1',
      pickupDir: '/p/s',
      published: true,
    });
    expect(v.runState).toEqual({
      fromPickup: true,
      bundleName: 's_bundle',
      apiType: 'grpc',
      tables: ['public.s1'],
      artifactPath: '/p/s.zip',
      pickupDir: '/p/s',
      dbHint: { dbKind: 'postgres' },
    });
  });

  it('fall back on the table name, then on the manifest', () => {
    expect(landingValues({ table_name: 'orders' }, null, null)).toMatchObject({
      bundleName: 'orders',
      firstTable: 'orders',
      runState: { tables: ['orders'], artifactPath: null, dbHint: null },
    });
    expect(landingValues(undefined, manifest, null)).toMatchObject({
      bundleName: 'm_bundle',
      apiType: 'graphql',
      firstTable: 'public.m1',
      pickupDir: '/p/m',
      published: false,
      runState: { tables: ['public.m1', 'public.m2'] },
    });
  });

  it('without state or manifest: rest, and nothing to run or document', () => {
    expect(landingValues(undefined, null, null)).toEqual({
      bundleName: undefined,
      apiType: 'rest',
      firstTable: undefined,
      pickupDir: undefined,
      published: false,
      runState: null,
    });
  });
});

describe('run values', () => {
  it.each([
    [{ bundleName: 'b', apiType: 'GRPC', tables: ['t'] }, manifest, 'b', 'grpc', ['t']],
    [undefined, manifest, 'm_bundle', 'graphql', ['public.m1', 'public.m2']],
    [undefined, null, '', 'rest', []],
  ])('%j with %j', (state, m, bundleName, apiType, tables) => {
    expect(runValues(state, m)).toMatchObject({ bundleName, apiType, tables });
  });
});
