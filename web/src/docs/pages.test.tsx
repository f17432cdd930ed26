import { act, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { ServersStore } from '../app/stores/servers';
import GraphQLDoc from './GraphQLDoc';
import GrpcProtoDoc from './GrpcProtoDoc';
import McpDoc from './McpDoc';
import SoapWsdlDoc from './SoapWsdlDoc';
import SwaggerDoc from './SwaggerDoc';
import { expectErrorInWords } from '../test/errorWords';

vi.mock('./SwaggerUiView', () => ({
  SwaggerUiView: ({ spec }: { spec: unknown }) => <pre>{JSON.stringify(spec)}</pre>,
}));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
type Replies = Parameters<typeof installFakeBridge>[0];

async function renderPage(
  path: string,
  pattern: string,
  page: JSX.Element,
  replies: Replies,
  state?: unknown,
) {
  const bridge = installFakeBridge(replies);
  render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]} future={future}>
      <Routes>
        <Route path={pattern} element={page} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => undefined);
  return bridge;
}

const WSDL = '<definitions><portType><operation name="GetAllorderitems"/></portType></definitions>';
const soap = (result: unknown) =>
  renderPage('/docs/soap/order_items', '/docs/soap/:tableName', <SoapWsdlDoc />, {
    dravin_soap_wsdl: result,
  });

describe('SoapWsdlDoc', () => {
  it('shows the service, its operations, the WSDL and the client examples', async () => {
    const bridge = await soap({
      server_running: true,
      wsdl_xml: WSDL,
      wsdl_url: 'http://127.0.0.1:8101/soap?wsdl',
      runtime_port: 8101,
    });
    expect(bridge.calls).toEqual([{ cmd: 'dravin_soap_wsdl', args: { tableName: 'order_items' } }]);
    expect(screen.getByText('orderitemsService')).toBeInTheDocument();
    expect(screen.getByText('Operations (1)')).toBeInTheDocument();
    expect(
      screen.getByText(/result = client\.service\.GetAllorderitems\(limit=10, offset=0\)/),
    ).toBeInTheDocument();
    expect(screen.getByText('Online')).toBeInTheDocument();
  });

  it.each([
    [
      { server_running: false },
      'Generate and start the SOAP API from Dravin, then re-open this page.',
    ],
    [
      { server_running: true, error: 'timed out' },
      "Couldn't fetch WSDL from the running server: timed out",
    ],
    [
      () => Promise.reject(new Error('')),
      'Failed to fetch WSDL — An unexpected error occurred. If it persists, contact support.',
    ],
  ])('%j shows %s', async (result, line) => {
    await soap(result);
    expect(screen.getByText(line)).toBeInTheDocument();
  });

  it('shows only the header for a running server with an empty WSDL, and "—" without a URL', async () => {
    await soap({ server_running: true, wsdl_xml: '' });
    expect(screen.queryByText('Service Information')).toBeNull();
    await soap({ server_running: true, wsdl_xml: WSDL });
    expect(screen.getAllByText('—')).toHaveLength(2);
    expect(screen.queryByText('Client Generation Examples')).toBeNull();
  });
});

describe("the pages' server pill", () => {
  const running = (api_type: string, status = 'running') => ({
    api_type,
    status,
    table_name: 'orders',
    server_key: `orders_${api_type}`,
    generation_id: 'g1',
    port: 8123,
  });
  it.each([
    ['rest', <SwaggerDoc key="rest" />],
    ['graphql', <GraphQLDoc key="graphql" />],
    ['grpc', <GrpcProtoDoc key="grpc" />],
  ])('%s shows the listed server of its kind and name, else Offline', async (kind, page) => {
    const replies = { dravin_swagger_spec: { openapi: '3.0.3' } };
    const cases: [unknown[], RegExp][] = [
      [[], /^Offline$/],
      [[running(kind, 'exited'), running(kind === 'rest' ? 'soap' : 'rest')], /^Offline$/],
      [[running(kind)], /^Online:8123$/],
    ];
    for (const [servers, pill] of cases) {
      ServersStore.setState({ servers: servers as never[] });
      installFakeBridge(replies);
      const { unmount } = render(
        <MemoryRouter initialEntries={[`/docs/${kind}/orders`]} future={future}>
          <Routes>
            <Route path="/docs/:kind/:tableName" element={page} />
          </Routes>
        </MemoryRouter>,
      );
      await act(async () => undefined);
      expect(screen.getByText(/^(Online|Offline)/).textContent).toMatch(pill);
      unmount();
    }
    ServersStore.setState({ servers: [] });
  });
});

describe('SwaggerDoc and McpDoc', () => {
  it('renders the synthesized document, or the failure in red', async () => {
    await renderPage('/docs/rest/orders', '/docs/rest/:tableName', <SwaggerDoc />, {
      dravin_swagger_spec: { openapi: '3.0.3' },
    });
    expect(screen.getByText('{"openapi":"3.0.3"}')).toBeInTheDocument();
    await renderPage('/docs/rest/x', '/docs/rest/:tableName', <SwaggerDoc />, {
      dravin_swagger_spec: () =>
        Promise.reject('{"code":"gen.template_error","reason":"no template for this table"}'),
    });
    const shown = screen.getByText(/Code generation failed/);
    expect(shown).toHaveClass('text-red-600');
    expectErrorInWords(shown.textContent, 'gen.template_error', 'No template for this table.');
  });

  it('names the bundle from the navigation state, else from the route', async () => {
    await renderPage(
      '/docs/mcp/shop',
      '/docs/mcp/:tableName',
      <McpDoc />,
      {},
      { bundleName: 'shop_mcp', bundleDir: '/data/b' },
    );
    expect(screen.getAllByText(/python -m shop_mcp\.shop_mcp_stdio/)).toHaveLength(1);
    expect(screen.getAllByText(/"cwd": "\/data\/b"/)).toHaveLength(2);
    await renderPage('/docs/mcp/orders', '/docs/mcp/:tableName', <McpDoc />, {});
    expect(screen.getByText('<path-to>/orders')).toBeInTheDocument();
  });
});
