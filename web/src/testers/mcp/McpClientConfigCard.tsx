import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { CommandClient } from '../../api';
import { Card, CardContent, CardHeader, CardTitle } from '../../ui';
import { errorMessage } from '../grpc/store';
import { SnippetCopyBlock } from './SnippetCopyBlock';

export interface McpDbConfig {
  host?: string;
  port?: string;
  user?: string;
  database?: string;
  password?: string;
}

export function McpClientConfigCard(props: {
  bundleDir: string;
  bundleName: string;
  dbConfig?: McpDbConfig;
}) {
  const { bundleDir, bundleName, dbConfig } = props;
  const { host, port, user, database, password } = dbConfig ?? {};
  const request = JSON.stringify([
    bundleDir,
    bundleName,
    dbConfig ? { host, port, user, database, password } : null,
  ]);
  // An answer is kept with the inputs it was asked for; other inputs show "Generating config…".
  const [answer, setAnswer] = useState<{
    request: string;
    snippet?: string;
    python?: string;
    error?: string;
  } | null>(null);

  useEffect(() => {
    let current = true;
    const [dir, name, config] = JSON.parse(request) as [string, string, McpDbConfig | null];
    CommandClient.mcpInspector
      .clientConfig({ bundleDir: dir, bundleName: name, dbConfig: config ?? undefined })
      .then((result) => {
        const r = result as { snippet: string; python_executable?: string };
        if (current) setAnswer({ request, snippet: r.snippet, python: r.python_executable });
      })
      .catch((failure) => current && setAnswer({ request, error: errorMessage(failure) }));
    return () => {
      current = false;
    };
  }, [request]);

  const shown = answer?.request === request ? answer : null;
  const error = shown?.error ?? null;
  const snippet = shown?.snippet ?? null;
  const python = shown?.python ?? null;

  return (
    <Card>
      <CardHeader>
        <CardTitle>Connect from an MCP client</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-2 text-sm">
        <p>
          Add this to <code>~/Library/Application Support/Claude/claude_desktop_config.json</code>{' '}
          (Claude Desktop, macOS) or <code>.cursor/mcp.json</code> (Cursor). Same JSON shape works
          in both. Restart the client after saving.
        </p>
        {error ? (
          <div>
            <strong>Couldn&apos;t generate config</strong>
            <code className="block">{error}</code>
          </div>
        ) : snippet === null ? (
          <p className="flex items-center gap-1">
            <Loader2 className="h-3 w-3 animate-spin" /> Generating config…
          </p>
        ) : (
          <div data-support-redact="">
            <SnippetCopyBlock code={snippet} />
          </div>
        )}
        {python && (
          <p>
            <strong>Why this Python?</strong> The bundle imports <code>mcp</code>,{' '}
            <code>psycopg2</code>, and <code>vel_python3_lib</code>. Pointing at the host
            shell&apos;s <code>python</code> usually fails with &quot;Plugin process exited with
            code 1&quot;. The path above is the Dravin&apos;s bundled Python and has every dep
            pre-installed: <code>{python}</code>.
          </p>
        )}
        <p>
          Or run standalone for debugging — see <strong>View Documentation</strong> for the shell
          snippet plus tool list.
        </p>
      </CardContent>
    </Card>
  );
}
