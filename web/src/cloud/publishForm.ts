export interface PublishFormDefaults {
  name: string;
  version: string;
  description: string;
}

/** Lower case, every run of other characters as one hyphen, none at the ends. */
export const nameSlug = (text: string): string =>
  text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');

export function publishFormDefaults(
  apiType: string,
  selectedDb: string,
  language: string,
): PublishFormDefaults {
  return {
    name: nameSlug(`${apiType}-${selectedDb}`),
    version: 'v1.0.0',
    description: `Generated ${apiType} API in ${language}`,
  };
}

/** Whole KB, half up: the archive's size when there is one, else the files' text length. */
export function sizeEstimateKb(
  artifactZip: Uint8Array | null | undefined,
  files: readonly { content?: string }[],
): number {
  const bytes =
    artifactZip && artifactZip.length > 0
      ? artifactZip.length
      : files.reduce((sum, file) => sum + (file.content?.length ?? 0), 0);
  return Math.round(bytes / 1024);
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

/** The muted part of the summary line, after the file count. */
export const summaryTail = (kb: number, apiType: string, tableCount: number): string =>
  ` · ~${kb} KB · ${apiType.toUpperCase()} · ${plural(tableCount, 'table')}`;

export interface GateInputs {
  online: boolean;
  signedIn: boolean;
  workspaceId: string;
  name: string;
  artifactZip?: Uint8Array | null;
  artifactPath?: string | null;
  artifactDownloadUrl?: string | null;
  draftArtifactsAvailable: boolean;
}

const formReady = (g: GateInputs) =>
  g.online && g.signedIn && g.workspaceId !== '' && g.name.trim() !== '';

export const canPublish = (g: GateInputs): boolean =>
  formReady(g) && ((g.artifactZip?.length ?? 0) > 0 || !!g.artifactPath || !!g.artifactDownloadUrl);

export const canSaveForLater = (g: GateInputs): boolean =>
  formReady(g) && g.draftArtifactsAvailable;
