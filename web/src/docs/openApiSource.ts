import { CommandClient } from '../api';
import { isPlainObject } from '../lib/parseJsonText';
import { messageOf } from '../lib/errorText';

export interface OpenApiSourceInputs {
  generationId?: string;
  localPath?: string;
  tableName?: string;
  live: boolean;
}

export type OpenApiDocument = Record<string, unknown>;
export type OpenApiResult = { document: OpenApiDocument } | { error: string };

/** A failure in words: a coded one as the catalogue's title, reason and hint. */
export const failureMessage = (error: unknown): string => messageOf(error);

async function fromLiveServer(generationId: string): Promise<OpenApiDocument | undefined> {
  try {
    const reply = (await CommandClient.servers.proxyRequest({
      generationId,
      method: 'GET',
      path: '/openapi.json',
      headers: {},
      body: null,
    })) as { status?: unknown; body?: unknown } | null;
    const status = typeof reply?.status === 'number' ? reply.status : 0;
    if (status < 200 || status > 299 || typeof reply?.body !== 'string' || !reply.body) {
      return undefined;
    }
    const parsed: unknown = JSON.parse(reply.body);
    return isPlainObject(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

/** The REST panel's OpenAPI document: the live server's, else synthesized, else on disk. */
export async function loadOpenApiDocument(inputs: OpenApiSourceInputs): Promise<OpenApiResult> {
  if (inputs.live && inputs.generationId) {
    const live = await fromLiveServer(inputs.generationId);
    if (live) return { document: live };
  }
  if (inputs.tableName) {
    try {
      return {
        document: (await CommandClient.dravin.swaggerSpec(inputs.tableName)) as OpenApiDocument,
      };
    } catch (error) {
      return { error: `Could not synthesize OpenAPI spec: ${failureMessage(error)}` };
    }
  }
  if (!inputs.localPath) return { error: 'No spec — generate first' };
  try {
    const file = (await CommandClient.fs.readTextFile({
      path: `${inputs.localPath}/openapi.json`,
    })) as { content?: unknown } | null;
    return { document: JSON.parse(String(file?.content)) as OpenApiDocument };
  } catch (error) {
    return { error: `Could not load openapi.json: ${failureMessage(error)}` };
  }
}
