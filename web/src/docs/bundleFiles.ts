import { CommandClient } from '../api';
import { failureMessage } from './openApiSource';

export interface DirEntry {
  name: string;
  path: string;
  isDir: boolean;
}

export async function listDir(path: string): Promise<DirEntry[]> {
  const reply = (await CommandClient.fs.listDir({ path })) as { entries?: unknown } | null;
  const entries = Array.isArray(reply?.entries) ? reply.entries : [];
  return entries.map((entry: Record<string, unknown>) => ({
    name: String(entry.name),
    path: String(entry.path),
    isDir: entry.is_dir === true,
  }));
}

export async function readText(path: string): Promise<string> {
  const reply = (await CommandClient.fs.readTextFile({ path })) as { content?: unknown } | null;
  return typeof reply?.content === 'string' ? reply.content : '';
}

export interface NamedText {
  name: string;
  text: string;
}

/** A panel's load: its value, or the failure's message in its place. */
export type Loaded<T> = { value: T } | { error: string };

export async function settle<T>(work: () => Promise<T>): Promise<Loaded<T>> {
  try {
    return { value: await work() };
  } catch (error) {
    return { error: failureMessage(error) };
  }
}

/** The ".proto" files of the bundle folder itself, in listing order. */
export const loadProtoFiles = ({ localPath }: { localPath?: string }) =>
  settle(async (): Promise<NamedText[]> => {
    if (!localPath) return [];
    const protos = (await listDir(localPath)).filter((e) => !e.isDir && e.name.endsWith('.proto'));
    return Promise.all(protos.map(async (e) => ({ name: e.name, text: await readText(e.path) })));
  });

/** The first ".wsdl" file of the bundle folder; none gives an error of its own. */
export const loadWsdl = ({ localPath }: { localPath?: string }) =>
  settle(async (): Promise<string | undefined> => {
    if (!localPath) return undefined;
    const wsdl = (await listDir(localPath)).find((e) => e.name.endsWith('.wsdl'));
    if (!wsdl) throw new Error('No .wsdl file found');
    return readText(wsdl.path);
  });

export interface McpTool {
  name: string;
  description?: string;
  inputSchema?: unknown;
}

export async function loadMcpTools({
  localPath,
}: {
  localPath?: string;
}): Promise<Loaded<McpTool[]>> {
  if (!localPath) return { value: [] };
  try {
    const manifest = JSON.parse(await readText(`${localPath}/mcp_manifest.json`)) as {
      tools?: unknown;
    } | null;
    return { value: Array.isArray(manifest?.tools) ? (manifest.tools as McpTool[]) : [] };
  } catch (error) {
    return { error: `No manifest found: ${failureMessage(error)}` };
  }
}
