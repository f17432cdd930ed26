import { useLoaded } from '../lib/useLoaded';
import { loadMcpTools } from './bundleFiles';
import { CodeText, Disclosure } from './Disclosure';
import type { DocPanelProps } from './panelProps';

export default function McpDocs({ localPath }: DocPanelProps) {
  const { value: result } = useLoaded({ localPath }, loadMcpTools);
  if (result && 'error' in result)
    return <p className="text-sm text-destructive">{result.error}</p>;
  const tools = result?.value ?? [];
  return (
    <div className="space-y-2">
      <div className="rounded-md border bg-muted/40 p-3 text-sm">
        <p>MCP servers communicate over stdio.</p>
        <p>
          Run with: <code className="font-mono">python -m &lt;your_module&gt;</code>
        </p>
      </div>
      {tools.length === 0 ? (
        <p className="text-sm text-muted-foreground">No tools defined.</p>
      ) : (
        tools.map((tool, i) => (
          <Disclosure key={`${i}:${String(tool.name)}`} title={String(tool.name)}>
            {tool.description !== undefined && (
              <p className="text-sm">{String(tool.description)}</p>
            )}
            {tool.inputSchema !== undefined && (
              <CodeText>{JSON.stringify(tool.inputSchema, null, 2)}</CodeText>
            )}
          </Disclosure>
        ))
      )}
    </div>
  );
}
