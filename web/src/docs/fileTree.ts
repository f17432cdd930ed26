import { listDir } from './bundleFiles';

export interface FileTreeNode {
  path: string;
  name: string;
  isDir: boolean;
  children?: FileTreeNode[];
}

/**
 * The tree under a folder, depth first and one listing at a time. A subfolder that cannot
 * be listed keeps no children; only the top listing's failure is thrown.
 */
export async function buildFileTree(path: string): Promise<FileTreeNode[]> {
  const nodes: FileTreeNode[] = [];
  for (const entry of await listDir(path)) {
    const node: FileTreeNode = { path: entry.path, name: entry.name, isDir: entry.isDir };
    if (entry.isDir) {
      node.children = await buildFileTree(entry.path).catch(() => undefined);
    }
    nodes.push(node);
  }
  return nodes;
}
