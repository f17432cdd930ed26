import { describe, expect, it } from 'vitest';
import { artifactText, durationText, manifestJson, sizeText, targetGroups } from './resultFormat';

describe('result formatting', () => {
  it.each([
    [0.4, '0ms'],
    [999.4, '999ms'],
    [999.6, '1000ms'],
    [1000, '1.0s'],
    [61234, '61.2s'],
  ])('duration %d ms reads %s', (ms, text) => expect(durationText(ms)).toBe(text));

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 524288, '5.5 MB'],
  ])('size %d reads %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    ['/Users/me/out/api.zip', false, '…/out/api.zip'],
    ['out/api.zip', false, 'out/api.zip'],
    ['/api.zip', false, '/api.zip'],
    ['https://cloud/a/b/c.zip', true, 'https://cloud/a/b/c.zip'],
  ])('artifact %s (cloud %s) shows %s', (path, cloud, text) =>
    expect(artifactText(path, cloud)).toBe(text),
  );
});

describe('deploy target groups', () => {
  const summary = (supported: string[]) =>
    targetGroups(supported).map((g) => [g.label, g.targets, g.locked]);
  it.each<[string[], unknown[]]>([
    [
      ['aws-lambda', 'onprem'],
      [
        ['AWS', ['aws-lambda'], false],
        ['Linux', ['onprem'], false],
        ['Azure · GCP', ['azure-vm', 'azure-aks', 'azure-functions', 'gcp-cloud-run'], true],
      ],
    ],
    [
      ['azure-container-apps'],
      [
        ['Azure', ['azure-container-apps'], false],
        ['GCP', ['gcp-cloud-run'], true],
      ],
    ],
    [[], [['Azure · GCP', ['azure-vm', 'azure-aks', 'azure-functions', 'gcp-cloud-run'], true]]],
    [
      ['aws-ecs', 'weird', 'aws-ec2'],
      [
        ['AWS', ['aws-ecs', 'aws-ec2'], false],
        ['Azure · GCP', ['azure-vm', 'azure-aks', 'azure-functions', 'gcp-cloud-run'], true],
      ],
    ],
  ])('%j', (supported, groups) => expect(summary(supported)).toEqual(groups));
});

describe('manifest json', () => {
  it('keeps the fixed key order, leaves absent values out and indents by two', () => {
    const text = manifestJson({
      incompatibleTargets: ['gcp-cloud-run'],
      supportedTargets: ['onprem'],
      isCloud: false,
      libVersion: '1.2.0',
      bundleSize: 2048,
      bundleDigest: 'ab'.repeat(32),
      isCustomQuery: false,
      columnsCount: 4,
      tableCount: 1,
      apiType: 'rest',
      apiName: 'orders',
      generationId: 'g-1',
    });
    expect(Object.keys(JSON.parse(text))).toEqual([
      'generationId',
      'apiName',
      'apiType',
      'tableCount',
      'columnsCount',
      'isCustomQuery',
      'bundleDigest',
      'bundleSize',
      'libVersion',
      'mode',
      'supportedTargets',
      'incompatibleTargets',
    ]);
    expect(text).toContain('\n  "generationId": "g-1",\n');
    expect(JSON.parse(text).mode).toBe('offline');
  });
});
