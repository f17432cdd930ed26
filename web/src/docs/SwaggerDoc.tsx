import { Suspense } from 'react';
import { useParams } from 'react-router-dom';
import { useLoaded } from '../lib/useLoaded';
import { dravin } from './dravin';
import { useServerPill } from './panelProps';
import { DocCard, DocPage } from './pages/DocPage';
import { LazySwaggerUiView } from './swaggerUiChunk';
import { messageOf } from '../lib/errorText';

function failureText(error: unknown): string {
  const text =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? messageOf(error)
        : error === undefined || error === null
          ? ''
          : String(error);
  return text || 'Failed to load swagger spec';
}

const loadSpec = async ({ tableName }: { tableName: string }) => {
  try {
    return { spec: (await dravin.swaggerSpec(tableName)) as object };
  } catch (error) {
    return { error: failureText(error) };
  }
};

export default function SwaggerDoc() {
  const tableName = useParams().tableName ?? '';
  const pill = useServerPill('rest', tableName);
  const { value: result } = useLoaded({ tableName }, loadSpec);
  const loading = <DocCard title="Loading Swagger specification...">{null}</DocCard>;
  return (
    <DocPage
      title="REST API Documentation —"
      name={tableName}
      badge="REST"
      badgeVariant="default"
      {...pill}
    >
      {!result ? (
        loading
      ) : 'error' in result ? (
        <DocCard title="Error">
          <p className="text-red-600">{result.error}</p>
        </DocCard>
      ) : (
        <Suspense fallback={loading}>
          <LazySwaggerUiView spec={result.spec} />
        </Suspense>
      )}
    </DocPage>
  );
}
