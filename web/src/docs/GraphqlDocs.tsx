import { GraphiQL } from 'graphiql';
import { useMemo, type ComponentProps } from 'react';
import { createProxyFetcher } from './graphqlFetcher';
import { WarningStrip } from './WarningStrip';
import { proxyRequest, useRunningServer, type DocPanelProps } from './panelProps';
import './GraphqlDocs.css';

export default function GraphqlDocs({ generationId }: DocPanelProps) {
  const running = useRunningServer(generationId) !== undefined;
  const fetcher = useMemo(
    () =>
      createProxyFetcher(generationId, running, proxyRequest) as ComponentProps<
        typeof GraphiQL
      >['fetcher'],
    [generationId, running],
  );
  return (
    <div className="flex h-[36rem] flex-col gap-2">
      {!running && (
        <WarningStrip>Start the preview server (Server tab) to execute queries.</WarningStrip>
      )}
      <div className="graphiql-host min-h-0 flex-1 overflow-hidden rounded-md border">
        <GraphiQL fetcher={fetcher} />
      </div>
    </div>
  );
}
