import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { DocPanelProps } from './panelProps';

export type DocPanel = LazyExoticComponent<ComponentType<DocPanelProps>>;

type PanelModule = Promise<{ default: ComponentType<DocPanelProps> }>;

// Each panel is a chunk of its own; swagger-ui and GraphiQL load only with theirs.
const loaders: Record<string, () => PanelModule> = {
  rest: () => import('./RestDocs'),
  graphql: () => import('./GraphqlDocs'),
  grpc: () => import('./GrpcDocs'),
  soap: () => import('./SoapDocs'),
  mcp: () => import('./McpDocs'),
};

export const docPanels: Record<string, DocPanel> = Object.fromEntries(
  Object.entries(loaders).map(([apiType, load]) => [apiType, lazy(load)]),
);

export const hasDocPanel = (apiType: unknown): apiType is string =>
  typeof apiType === 'string' && Object.hasOwn(docPanels, apiType);

/** Starts loading a panel's chunk before it first shows, which then finds it loaded. */
export function preloadDocPanel(apiType: unknown) {
  if (hasDocPanel(apiType)) void loaders[apiType]();
}
