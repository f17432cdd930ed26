import { Suspense, lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import { TermsGate } from '../account/TermsGate';
import { IndexRedirect } from '../drafts/IndexRedirect';
import { Toaster } from '../ui/toast';
import { AppLayout } from './layout/AppLayout';

const DravinWizard = lazy(() => import('../wizard/DravinWizard'));
const GrpcTesterPage = lazy(() => import('../testers/GrpcTesterPage'));
const GraphqlTesterPage = lazy(() => import('../testers/GraphqlTesterPage'));
const SwaggerDoc = lazy(() => import('../docs/SwaggerDoc'));
const SoapWsdlDoc = lazy(() => import('../docs/SoapWsdlDoc'));
const GraphQLDoc = lazy(() => import('../docs/GraphQLDoc'));
const GrpcProtoDoc = lazy(() => import('../docs/GrpcProtoDoc'));
const McpRlsDoc = lazy(() => import('../docs/McpRlsDoc'));
const McpDoc = lazy(() => import('../docs/McpDoc'));
const RunningServersPage = lazy(() => import('../servers/RunningServersPage'));
const DraftsPage = lazy(() => import('../drafts/DraftsPage'));
const DraftsTrashPage = lazy(() => import('../drafts/DraftsTrashPage'));
const CloudImportPage = lazy(() => import('../cloud/CloudImportPage'));
const RunPreviewPage = lazy(() => import('../cloud/RunPreviewPage'));
const GenerationHistoryPage = lazy(() => import('../history/GenerationHistoryPage'));
const GenerationDetailPage = lazy(() => import('../history/GenerationDetailPage'));

type LazyPage = LazyExoticComponent<ComponentType>;

// Testers and documentation have different placeholders: "…" versus "...".
const tester = (Page: LazyPage) => (
  <Suspense fallback={<div>Loading…</div>}>
    <Page />
  </Suspense>
);
const doc = (Page: LazyPage) => (
  <Suspense fallback={<div>Loading...</div>}>
    <Page />
  </Suspense>
);

// The app's own pages fetch their data once shown; their chunk loads without a placeholder.
const page = (Page: LazyPage) => (
  <Suspense fallback={null}>
    <Page />
  </Suspense>
);

// Keep v6 behaviour, stated so that the router logs no upgrade notices.
const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;

export function AppRouter() {
  return (
    <BrowserRouter future={future}>
      <Suspense fallback={null}>
        <Toaster position="top-right" />
      </Suspense>
      <Routes>
        <Route
          element={
            <TermsGate>
              <AppLayout />
            </TermsGate>
          }
        >
          <Route index element={<IndexRedirect />} />
          <Route path="dravin" element={doc(DravinWizard)} />
          <Route path="drafts" element={page(DraftsPage)} />
          <Route path="drafts/trash" element={page(DraftsTrashPage)} />
          <Route path="dashboard" element={doc(DravinWizard)} />
          <Route path="history" element={page(GenerationHistoryPage)} />
          <Route path="history/:generationId" element={page(GenerationDetailPage)} />
          <Route path="servers" element={page(RunningServersPage)} />
          <Route path="grpc-tester" element={tester(GrpcTesterPage)} />
          <Route path="graphql-tester" element={tester(GraphqlTesterPage)} />
          <Route path="docs/rest/:tableName" element={doc(SwaggerDoc)} />
          <Route path="docs/soap/:tableName" element={doc(SoapWsdlDoc)} />
          <Route path="docs/graphql/:tableName" element={doc(GraphQLDoc)} />
          <Route path="docs/grpc/:tableName" element={doc(GrpcProtoDoc)} />
          <Route path="docs/mcp/rls" element={doc(McpRlsDoc)} />
          <Route path="docs/mcp/:tableName" element={doc(McpDoc)} />
          <Route path="cloud-pickup/:genId" element={page(CloudImportPage)} />
          <Route path="cloud-pickup/:genId/run" element={page(RunPreviewPage)} />
        </Route>
      </Routes>
    </BrowserRouter>
  );
}
