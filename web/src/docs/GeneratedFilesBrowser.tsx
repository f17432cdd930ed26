import { useState } from 'react';
import type { GenerationRecord } from '../api';
import { joinClasses } from '../ui';
import { useLoaded } from '../lib/useLoaded';
import { readText, settle } from './bundleFiles';
import { buildFileTree, type FileTreeNode } from './fileTree';
import { failureMessage } from './openApiSource';

const loadTree = ({ localPath }: { localPath: string }) => settle(() => buildFileTree(localPath));

interface Shown {
  path: string;
  text: string;
}

function TreeNodes({
  nodes,
  selected,
  onSelect,
}: {
  nodes: FileTreeNode[];
  selected?: string;
  onSelect(path: string): void;
}) {
  return (
    <ul className="space-y-0.5 text-sm">
      {nodes.map((node) => (
        <li key={node.path}>
          {node.isDir ? (
            <details open>
              <summary className="cursor-pointer font-medium">{node.name}/</summary>
              <div className="pl-3">
                <TreeNodes nodes={node.children ?? []} selected={selected} onSelect={onSelect} />
              </div>
            </details>
          ) : (
            <button
              type="button"
              className={joinClasses(
                'w-full truncate rounded px-1 text-left font-mono text-xs hover:bg-accent',
                node.path === selected && 'bg-accent text-accent-foreground',
              )}
              onClick={() => onSelect(node.path)}
            >
              {node.name}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

function FilesOf({ localPath }: { localPath: string }) {
  const { value: tree } = useLoaded({ localPath }, loadTree);
  const [selected, setSelected] = useState<string>();
  const [shown, setShown] = useState<Shown>();

  const select = (path: string) => {
    setSelected(path);
    void readText(path).then(
      (text) => setShown({ path, text }),
      (error: unknown) => setShown({ path, text: `Error: ${failureMessage(error)}` }),
    );
  };

  if (tree && 'error' in tree) return <p className="text-sm text-destructive">{tree.error}</p>;
  return (
    <div className="flex min-h-[20rem] gap-3">
      <div className="w-64 shrink-0 overflow-auto border-r pr-2">
        <TreeNodes nodes={tree?.value ?? []} selected={selected} onSelect={select} />
      </div>
      <pre className="min-w-0 flex-1 overflow-auto whitespace-pre-wrap break-words font-mono text-xs">
        {shown && shown.path === selected ? shown.text : 'Select a file'}
      </pre>
    </div>
  );
}

export function GeneratedFilesBrowser({ record }: { record: GenerationRecord }) {
  if (!record.localPath) {
    return <p className="text-sm text-muted-foreground">No on-disk path for this generation</p>;
  }
  return <FilesOf localPath={record.localPath} />;
}
