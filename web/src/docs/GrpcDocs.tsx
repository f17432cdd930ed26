import { useLoaded } from '../lib/useLoaded';
import { loadProtoFiles } from './bundleFiles';
import { CodeText, Disclosure } from './Disclosure';
import { serverPort, useRunningServer, type DocPanelProps } from './panelProps';

export default function GrpcDocs({ generationId, localPath }: DocPanelProps) {
  const port = serverPort(useRunningServer(generationId));
  const { value: result } = useLoaded({ localPath }, loadProtoFiles);
  if (result && 'error' in result)
    return <p className="text-sm text-destructive">{result.error}</p>;
  const files = result?.value ?? [];
  if (files.length === 0)
    return <p className="text-sm text-muted-foreground">No .proto files found.</p>;
  const target = `grpcurl -plaintext 127.0.0.1:${port}`;
  return (
    <div className="space-y-2">
      {port !== undefined && (
        <div className="rounded-md border bg-muted/40 p-3">
          <p className="mb-1 text-sm font-medium">grpcurl example (server on port {port}):</p>
          <CodeText>
            {[
              `${target} list`,
              `${target} list <service.fully.qualified.Name>`,
              `grpcurl -plaintext -d '{"id": 1}' 127.0.0.1:${port} <service>/<Method>`,
            ].join('\n')}
          </CodeText>
        </div>
      )}
      {files.map((file) => (
        <Disclosure key={file.name} title={file.name} open>
          <CodeText>{file.text}</CodeText>
        </Disclosure>
      ))}
    </div>
  );
}
