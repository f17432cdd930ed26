import { useParams } from 'react-router-dom';
import { Badge } from '../ui';
import { graphqlMutationExamples, graphqlQueryExamples } from './docExamples';
import { graphqlFieldName, pascalName } from './docNames';
import { useServerPill } from './panelProps';
import { DocCard, DocPage, Example, InfoRow } from './pages/DocPage';

export default function GraphQLDoc() {
  const name = useParams().tableName ?? '';
  const pill = useServerPill('graphql', name);
  const P = pascalName(name);
  return (
    <DocPage title="GraphQL Documentation —" name={name} badge="GraphQL" {...pill}>
      <DocCard title="Endpoint Information">
        <InfoRow label="Endpoint">
          <code className="font-mono">/api/graphql</code>
        </InfoRow>
        <InfoRow label="Method">
          <Badge>POST</Badge>
        </InfoRow>
        <InfoRow label="Content-Type">
          <code className="font-mono">application/json</code>
        </InfoRow>
        <InfoRow label="Features">
          {['Introspection', 'Pagination', 'Filtering'].map((f) => (
            <Badge key={f} variant="outline">
              {f}
            </Badge>
          ))}
        </InfoRow>
      </DocCard>
      <DocCard title="Queries">
        {graphqlQueryExamples(P, graphqlFieldName(name)).map((e) => (
          <Example key={e.label} {...e} />
        ))}
      </DocCard>
      <DocCard title="Mutations">
        {graphqlMutationExamples(P).map((e) => (
          <Example key={e.label} {...e} />
        ))}
      </DocCard>
    </DocPage>
  );
}
