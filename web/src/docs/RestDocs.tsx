import { useEffect, useState } from 'react';
import { Button } from '../ui';
import { useLoaded } from '../lib/useLoaded';
import { loadOpenApiDocument } from './openApiSource';
import { OpenApiYamlDialog } from './OpenApiYamlDialog';
import { WarningStrip } from './WarningStrip';
import { proxyRequest, useRunningServer, type DocPanelProps } from './panelProps';
import { SwaggerUiView } from './SwaggerUiView';
import { createTryItOutInterceptors } from './tryItOut';

export { toYaml } from './toYaml';

export default function RestDocs({ generationId, localPath, tableName, livePort }: DocPanelProps) {
  const server = useRunningServer(generationId);
  const live = (livePort !== undefined && livePort !== null) || server !== undefined;
  const [yamlOpen, setYamlOpen] = useState(false);
  const [interceptors] = useState(() => createTryItOutInterceptors(proxyRequest));
  useEffect(
    () => interceptors.setTarget({ generationId, live }),
    [interceptors, generationId, live],
  );
  useEffect(() => interceptors.revokeAll, [interceptors]);

  const { value: result } = useLoaded(
    { generationId, localPath, tableName, live },
    loadOpenApiDocument,
  );

  if (result && 'error' in result)
    return <p className="text-sm text-destructive">{result.error}</p>;
  if (!result) return <p className="text-sm text-muted-foreground">Loading spec…</p>;
  const { document } = result;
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
      <SwaggerUiView
        spec={document}
        docExpansion="list"
        defaultModelsExpandDepth={0}
        defaultModelExpandDepth={1}
        requestInterceptor={interceptors.requestInterceptor}
        responseInterceptor={interceptors.responseInterceptor}
      />
      <OpenApiYamlDialog
        open={yamlOpen}
        onOpenChange={setYamlOpen}
        document={document}
        tableName={tableName}
      />
    </div>
  );
}
