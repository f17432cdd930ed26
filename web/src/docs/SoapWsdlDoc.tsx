import { useNavigate, useParams } from 'react-router-dom';
import { useLoaded } from '../lib/useLoaded';
import { Badge, Button } from '../ui';
import { soapServiceBase } from './docNames';
import { dravin } from './dravin';
import { soapClientExamples } from './docExamples';
import { CodeBlock, DocCard, DocPage, Example, InfoRow } from './pages/DocPage';
import { extractWsdlOperations } from './wsdlOperations';
import { messageOf } from '../lib/errorText';

const FETCH_FAILED = 'Failed to fetch WSDL';

interface WsdlResult {
  server_running?: boolean;
  wsdl_xml?: string;
  wsdl_url?: string;
  runtime_port?: number;
  error?: string;
}

const loadWsdl = async ({ tableName }: { tableName: string }) => {
  try {
    return { result: ((await dravin.soapWsdl(tableName)) ?? {}) as WsdlResult };
  } catch (error) {
    return { error: (error instanceof Error && messageOf(error, FETCH_FAILED)) || FETCH_FAILED };
  }
};

export default function SoapWsdlDoc() {
  const tableName = useParams().tableName ?? '';
  const navigate = useNavigate();
  const { value: loaded } = useLoaded({ tableName }, loadWsdl);
  const result = loaded && 'result' in loaded ? loaded.result : undefined;
  const service = soapServiceBase(tableName);
  const operations = result?.wsdl_xml ? extractWsdlOperations(result.wsdl_xml) : [];
  return (
    <DocPage
      title="SOAP Service Documentation —"
      name={tableName}
      badge="SOAP"
      serverRunning={result?.server_running === true}
    >
      {!loaded && <DocCard title="Loading WSDL…">{null}</DocCard>}
      {loaded && 'error' in loaded && (
        <DocCard title="Error">
          <p className="text-destructive">{loaded.error}</p>
        </DocCard>
      )}
      {result && result.server_running === false && (
        <DocCard title="No server">
          <p>
            No SOAP preview server is running for <span className="font-mono">{tableName}</span>.
          </p>
          <p>Generate and start the SOAP API from Dravin, then re-open this page.</p>
          <Button size="sm" onClick={() => navigate('/')}>
            Open Dravin
          </Button>
        </DocCard>
      )}
      {result?.server_running === true && result.error && (
        <DocCard title="Error">
          <p>Couldn't fetch WSDL from the running server: {result.error}</p>
        </DocCard>
      )}
      {result?.server_running === true && result.wsdl_xml && (
        <>
          <DocCard title="Service Information">
            <InfoRow label="Service Name">
              <span className="font-mono">{service}Service</span>
            </InfoRow>
            <InfoRow label="WSDL URL">{result.wsdl_url || '—'}</InfoRow>
            <InfoRow label="Runtime Port">{result.runtime_port ?? '—'}</InfoRow>
            <InfoRow label="Protocol">
              <Badge variant="outline">SOAP 1.1</Badge>
            </InfoRow>
          </DocCard>
          {operations.length > 0 && (
            <DocCard title={`Operations (${operations.length})`}>
              <ul className="list-disc pl-5 font-mono">
                {operations.map((op) => (
                  <li key={op}>{op}</li>
                ))}
              </ul>
            </DocCard>
          )}
          <DocCard title="WSDL">
            <CodeBlock className="max-h-96">{result.wsdl_xml}</CodeBlock>
          </DocCard>
          {result.wsdl_url && (
            <DocCard title="Client Generation Examples">
              {soapClientExamples(result.wsdl_url, service).map((example) => (
                <Example key={example.label} {...example} />
              ))}
            </DocCard>
          )}
        </>
      )}
    </DocPage>
  );
}
