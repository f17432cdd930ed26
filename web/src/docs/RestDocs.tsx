import { Suspense, useEffect, useMemo, useState } from 'react';
import { Button } from '../ui';
import { useLoaded } from '../lib/useLoaded';
import { loadOpenApiDocument } from './openApiSource';
import { OpenApiYamlDialog } from './OpenApiYamlDialog';
import { WarningStrip } from './WarningStrip';
import { proxyRequest, serverPort, useRunningServer, type DocPanelProps } from './panelProps';
import { LazySwaggerUiView } from './swaggerUiChunk';
import { createTryItOutInterceptors } from './tryItOut';
import { applyFieldMappingToOpenApi } from '../wizard/fieldMapping/applyFieldMappingToOpenApi';
import type { FieldMapping } from '../wizard/fieldMapping/fieldMapping';

export { toYaml } from './toYaml';

export default function RestDocs({
  generationId,
  localPath,
  tableName,
  livePort,
  fieldMappingByTable,
}: DocPanelProps) {
  const server = useRunningServer(generationId);
  const live = (livePort !== undefined && livePort !== null) || server !== undefined;
  const [yamlOpen, setYamlOpen] = useState(false);
  const [interceptors] = useState(() => createTryItOutInterceptors(proxyRequest));
  // The server's own port on this machine; the one handed in may be a LAN exposure's.
  const port = serverPort(server) ?? livePort ?? undefined;
  useEffect(
    () => interceptors.setTarget({ generationId, live, port }),
    [interceptors, generationId, live, port],
  );

  const { value: result } = useLoaded(
    { generationId, localPath, tableName, live },
    loadOpenApiDocument,
  );

  // The document as the wizard's field mappings shape it (a generated one already is).
  const document = useMemo(() => {
    if (!result || 'error' in result) return undefined;
    const mappings = (fieldMappingByTable ?? {}) as Record<string, Partial<FieldMapping>>;
    return Object.keys(mappings).length
      ? applyFieldMappingToOpenApi(result.document, mappings)
      : result.document;
  }, [result, fieldMappingByTable]);

  if (result && 'error' in result)
    return <p className="text-sm text-destructive">{result.error}</p>;
  if (!document) return <p className="text-sm text-muted-foreground">Loading spec…</p>;
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between gap-2 text-sm text-muted-foreground">
        <span>
          {live
            ? 'Expand an endpoint and use Try it out to call the live preview.'
            : 'Start the preview server to enable Try it out.'}
        </span>
        <Button variant="outline" size="sm" onClick={() => setYamlOpen(true)}>
          OpenAPI YAML
        </Button>
      </div>
      {!live && (
        <WarningStrip>
          Preview server is not running — responses won't reach your database until you start it.
        </WarningStrip>
      )}
      <Suspense fallback={null}>
        <LazySwaggerUiView
          spec={document}
          docExpansion="list"
          defaultModelsExpandDepth={0}
          defaultModelExpandDepth={1}
          requestInterceptor={interceptors.requestInterceptor}
        />
      </Suspense>
      <OpenApiYamlDialog
        open={yamlOpen}
        onOpenChange={setYamlOpen}
        document={document}
        tableName={tableName}
      />
    </div>
  );
}
