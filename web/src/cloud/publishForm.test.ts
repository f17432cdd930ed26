import { describe, expect, it } from 'vitest';
import {
  canPublish,
  canSaveForLater,
  nameSlug,
  publishFormDefaults,
  sizeEstimateKb,
  summaryTail,
  type GateInputs,
} from './publishForm';

describe('publish form', () => {
  it('starts from the API type, engine and language', () => {
    expect(publishFormDefaults('rest', 'postgres', 'python')).toEqual({
      name: 'rest-postgres',
      version: 'v1.0.0',
      description: 'Generated rest API in python',
    });
    expect(publishFormDefaults('', '', 'python').name).toBe('');
  });

  it.each([
    ['REST  API__v2!', 'rest-api-v2'],
    ['--a--', 'a'],
    ['', ''],
  ])('slug of %j is %j', (text, slug) => expect(nameSlug(text)).toBe(slug));

  it.each([
    [new Uint8Array(1536), [], 2],
    [null, [{ content: 'x'.repeat(500) }, { content: 'y'.repeat(11) }, {}], 0],
    [new Uint8Array(0), [{ content: 'x'.repeat(1536) }], 2],
  ])('size of %s with %j is ~%i KB', (zip, files, kb) => {
    expect(sizeEstimateKb(zip, files)).toBe(kb);
  });

  it.each([
    [0, 'rest', 1, ' · ~0 KB · REST · 1 table'],
    [3, 'graphql', 2, ' · ~3 KB · GRAPHQL · 2 tables'],
  ])('summary tail', (kb, api, tables, text) => expect(summaryTail(kb, api, tables)).toBe(text));
});

describe('publish gates', () => {
  const ready: GateInputs = {
    online: true,
    signedIn: true,
    workspaceId: 'ws-1',
    name: 'rest-postgres',
    artifactPath: '/tmp/a.zip',
    draftArtifactsAvailable: true,
  };
  it.each<[string, Partial<GateInputs>, boolean, boolean]>([
    ['ready', {}, true, true],
    ['offline', { online: false }, false, false],
    ['signed out', { signedIn: false }, false, false],
    ['no workspace', { workspaceId: '' }, false, false],
    ['name of spaces', { name: '   ' }, false, false],
    ['no artifact', { artifactPath: '' }, false, true],
    ['bytes only', { artifactPath: null, artifactZip: new Uint8Array(1) }, true, true],
    ['download url only', { artifactPath: null, artifactDownloadUrl: 'https://x' }, true, true],
    ['no draft artifacts', { draftArtifactsAvailable: false }, true, false],
  ])('%s', (_, over, publish, save) => {
    expect(canPublish({ ...ready, ...over })).toBe(publish);
    expect(canSaveForLater({ ...ready, ...over })).toBe(save);
  });
});
