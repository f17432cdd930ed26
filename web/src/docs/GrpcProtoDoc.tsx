import { useParams } from 'react-router-dom';
import { GRPC_METHODS, grpcClientExamples, protoOutline } from './docExamples';
import { grpcPackage, pascalName } from './docNames';
import { useServerPill } from './panelProps';
import { CodeBlock, DocCard, DocPage, Example } from './pages/DocPage';

export default function GrpcProtoDoc() {
  const name = useParams().tableName ?? '';
  const pill = useServerPill('grpc', name);
  const P = pascalName(name);
  const K = grpcPackage(name);
  return (
    <DocPage title="gRPC / Proto Documentation —" name={name} badge="gRPC" {...pill}>
      <DocCard title="Service Methods">
        {GRPC_METHODS.map(([method, description]) => (
          <div key={method} className="flex flex-wrap gap-3">
            <span className="font-mono">{`${P}Service.${method}`}</span>
            <span className="text-muted-foreground">{description}</span>
          </div>
        ))}
      </DocCard>
      <DocCard title="Proto Definition">
        <CodeBlock className="max-h-[32rem]">{protoOutline(P, K)}</CodeBlock>
      </DocCard>
      <DocCard title="Client Generation Examples">
        {grpcClientExamples(P, K).map((e) => (
          <Example key={e.label} {...e} />
        ))}
      </DocCard>
    </DocPage>
  );
}
