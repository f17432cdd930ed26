import { useLoaded } from '../lib/useLoaded';
import { loadWsdl } from './bundleFiles';
import { CodeText, Disclosure } from './Disclosure';
import { serverPort, useRunningServer, type DocPanelProps } from './panelProps';
import { soapSampleEnvelope } from './soapSample';

export default function SoapDocs({ generationId, localPath }: DocPanelProps) {
  const port = serverPort(useRunningServer(generationId));
  const { value: result } = useLoaded({ localPath }, loadWsdl);
  if (result && 'error' in result)
    return <p className="text-sm text-destructive">{result.error}</p>;
  const wsdl = result?.value;
  if (wsdl === undefined) return <p className="text-sm text-muted-foreground">Loading WSDL…</p>;
  return (
    <div className="space-y-2">
      {port !== undefined && (
        <div className="space-y-1 rounded-md border bg-muted/40 p-3 text-sm">
          <p>
            SOAP endpoint: <code className="font-mono">{`http://127.0.0.1:${port}/soap`}</code>
          </p>
          <p>Sample envelope:</p>
          <CodeText>{soapSampleEnvelope(wsdl)}</CodeText>
        </div>
      )}
      <Disclosure title="WSDL contents" open>
        <CodeText>{wsdl}</CodeText>
      </Disclosure>
    </div>
  );
}
