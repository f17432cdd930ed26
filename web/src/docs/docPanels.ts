import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { DocPanelProps } from './panelProps';

export type DocPanel = LazyExoticComponent<ComponentType<DocPanelProps>>;

// Each panel is a chunk of its own; swagger-ui and GraphiQL load only with theirs.
export const docPanels: Record<string, DocPanel> = {
  rest: lazy(() => import('./RestDocs')),
  graphql: lazy(() => import('./GraphqlDocs')),
  grpc: lazy(() => import('./GrpcDocs')),
  soap: lazy(() => import('./SoapDocs')),
  mcp: lazy(() => import('./McpDocs')),
};

export const hasDocPanel = (apiType: unknown): apiType is string =>
  typeof apiType === 'string' && Object.hasOwn(docPanels, apiType);
