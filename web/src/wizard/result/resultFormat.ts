import { API_TYPES } from '../ApiTypeStep';

/** "999ms" below a second (decided before rounding), else seconds with one decimal. */
export const durationText = (ms: number) =>
  ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(1)}s`;

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** A local path shortened to its last two parts; a cloud address stays whole. */
export function artifactText(path: string, isCloud: boolean): string {
  const parts = path.split('/');
  return !isCloud && parts.length > 2 ? `…/${parts.slice(-2).join('/')}` : path;
}

export const typeName = (id: string) =>
  API_TYPES.find((t) => t.id === id)?.name ?? id.toUpperCase();

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const TARGET_NAMES: Record<string, string> = {
  'aws-lambda': 'Lambda',
  'aws-ec2': 'EC2',
  'aws-ecs': 'ECS',
  'aws-eks': 'EKS',
  onprem: 'On-prem',
  'azure-vm': 'VM',
  'azure-aks': 'AKS',
  'azure-container-apps': 'Container Apps',
  'azure-functions': 'Functions',
  'gcp-cloud-run': 'Cloud Run',
};
export const targetName = (id: string) => TARGET_NAMES[id] ?? id;

/** Targets that only the cloud console deploys, in display order. */
export const CLOUD_ONLY_TARGETS = ['azure-vm', 'azure-aks', 'azure-functions', 'gcp-cloud-run'];

export interface TargetGroup {
  label: string;
  targets: string[];
  locked: boolean;
}

export function targetGroups(supported: readonly string[]): TargetGroup[] {
  const aws = supported.filter((t) => t.startsWith('aws-'));
  const linux = supported.filter((t) => t === 'onprem');
  const azure = supported.filter((t) => t.startsWith('azure-'));
  const groups: TargetGroup[] = [
    { label: 'AWS', targets: aws, locked: false },
    { label: 'Linux', targets: linux, locked: false },
    { label: 'Azure', targets: azure, locked: false },
  ].filter((g) => g.targets.length > 0);
  const hasAzure = azure.length > 0;
  groups.push({
    label: hasAzure ? 'GCP' : 'Azure · GCP',
    targets: CLOUD_ONLY_TARGETS.filter((t) => !(hasAzure && t.startsWith('azure-'))),
    locked: true,
  });
  return groups;
}

export interface ManifestFacts {
  generationId: string;
  apiName: string;
  apiType: string;
  dbKind?: string;
  tableCount?: number;
  columnsCount?: number;
  isCustomQuery?: boolean;
  bundleDigest?: string;
  bundleSize?: number;
  libVersion?: string;
  artifactPath?: string;
  isCloud: boolean;
  supportedTargets?: readonly string[];
  incompatibleTargets?: readonly string[];
}

/** The manifest as "Copy json" gives it: a fixed key order, absent values left out. */
export function manifestJson(f: ManifestFacts): string {
  const entries: [string, unknown][] = [
    ['generationId', f.generationId],
    ['apiName', f.apiName],
    ['apiType', f.apiType],
    ['dbKind', f.dbKind],
    ['tableCount', f.tableCount],
    ['columnsCount', f.columnsCount],
    ['isCustomQuery', f.isCustomQuery],
    ['bundleDigest', f.bundleDigest],
    ['bundleSize', f.bundleSize],
    ['libVersion', f.libVersion],
    ['artifactPath', f.artifactPath],
    ['mode', f.isCloud ? 'cloud' : 'offline'],
    ['supportedTargets', f.supportedTargets],
    ['incompatibleTargets', f.incompatibleTargets],
  ];
  return JSON.stringify(
    Object.fromEntries(entries.filter(([, v]) => v !== undefined && v !== null)),
    null,
    2,
  );
}
