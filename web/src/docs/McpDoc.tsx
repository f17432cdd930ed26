import { useLocation, useParams } from 'react-router-dom';
import { CopyBlock } from './CopyBlock';
import { mcpClientConfig, mcpStandaloneLines } from './docExamples';
import { DocCard, DocPage } from './pages/DocPage';

const code = (text: string) => (
  <code className="rounded bg-muted px-1 font-mono text-xs">{text}</code>
);

export default function McpDoc() {
  const name = useParams().tableName ?? '';
  const state = (useLocation().state ?? {}) as { bundleName?: unknown; bundleDir?: unknown };
  const bundle =
    (typeof state.bundleName === 'string' && state.bundleName) || name || 'my_mcp_bundle';
  const folder = (typeof state.bundleDir === 'string' && state.bundleDir) || `<path-to>/${bundle}`;
  const config = mcpClientConfig(bundle, folder);
  return (
    <DocPage title="MCP Bundle Documentation —" name={bundle} badge="MCP">
      <DocCard title="How MCP works">
        <p>
          An MCP server does not listen on a TCP port. It speaks JSON-RPC over standard input and
          output to a parent client such as Claude Desktop or Cursor, which starts it on demand with
          the settings below.
        </p>
        <p>
          An HTTP/SSE transport is planned. Until then, register the bundle with a client that
          speaks stdio, or try it with the inspector of the previous step.
        </p>
      </DocCard>
      <DocCard title="Bundle Location">
        <CopyBlock text={folder} />
      </DocCard>
      <DocCard title="Claude Desktop">
        <p>
          Add this entry to{' '}
          {code('~/Library/Application Support/Claude/claude_desktop_config.json')} (macOS) or{' '}
          {code('%APPDATA%\\Claude\\claude_desktop_config.json')} (Windows). Restart Claude Desktop
          after editing.
        </p>
        <CopyBlock text={config} />
      </DocCard>
      <DocCard title="Cursor">
        <p>
          Cursor uses the same MCP config schema — add the entry to your workspace{' '}
          {code('.cursor/mcp.json')} or global {code('~/.cursor/mcp.json')}.
        </p>
        <CopyBlock text={config} />
      </DocCard>
      <DocCard title="Run standalone (debugging)">
        <p>
          For local diagnostics — sends all stdout to your terminal. Type JSON-RPC requests on stdin
          and the bundle replies on stdout.
        </p>
        <CopyBlock text={mcpStandaloneLines(bundle, folder).join('\n')} />
      </DocCard>
    </DocPage>
  );
}
