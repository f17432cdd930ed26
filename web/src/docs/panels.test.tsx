import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { normalizeGenerationRecord } from '../api';
import { ServersStore } from '../app/stores/servers';
import { installFakeBridge } from '../test/fakeBridge';
import { GeneratedFilesBrowser } from './GeneratedFilesBrowser';
import { GenerationDocsTab } from './GenerationDocsTab';
import GrpcDocs from './GrpcDocs';
import McpDocs from './McpDocs';
import { loadOpenApiDocument } from './openApiSource';
import RestDocs from './RestDocs';
import SoapDocs from './SoapDocs';

const swaggerProps = vi.hoisted(() => ({ last: undefined as Record<string, unknown> | undefined }));
vi.mock('./SwaggerUiView', () => ({
  SwaggerUiView: (props: Record<string, unknown>) => {
    swaggerProps.last = props;
    return <div data-testid="swagger">{JSON.stringify(props.spec)}</div>;
  },
}));

type Replies = Parameters<typeof installFakeBridge>[0];
const running = (generationId: string, port = 8100) =>
  ServersStore.setState({
    servers: [{ generation_id: generationId, server_key: generationId, port, status: 'running' }],
  });
const settle = () => act(async () => undefined);
const bridgeWith = (replies: Replies) =>
  installFakeBridge({ servers_list: { servers: ServersStore.getState().servers }, ...replies });

beforeEach(() => {
  ServersStore.setState({ servers: [], lastError: null });
});

describe('OpenAPI document sources', () => {
  const spec = { openapi: '3.0.3', info: { title: 'from' } };
  const proxied = (reply: unknown) => ({ servers_proxy_request: reply });

  it.each([
    ['a live 200', proxied({ status: 200, body: JSON.stringify(spec) }), { document: spec }],
    ['a live 404', proxied({ status: 404, body: '{}' }), { document: { synth: true } }],
    ['an empty live body', proxied({ status: 200, body: '' }), { document: { synth: true } }],
    ['a bad live body', proxied({ status: 200, body: '<html>' }), { document: { synth: true } }],
    [
      'a failing proxy',
      proxied(() => Promise.reject('no registry entry for g')),
      { document: { synth: true } },
    ],
  ])('takes the synthesized document after %s', async (_, replies, result) => {
    installFakeBridge({ dravin_swagger_spec: { synth: true }, ...replies });
    await expect(
      loadOpenApiDocument({ generationId: 'g', tableName: 'orders', live: true }),
    ).resolves.toEqual(result);
  });

  it('falls back to the folder, then gives up with the Part texts', async () => {
    const bridge = installFakeBridge({
      dravin_swagger_spec: () => Promise.reject('{"code":"gen.template_error"}'),
      fs_read_text_file: ({ path }: { path: string }) =>
        path === '/b/openapi.json'
          ? { content: JSON.stringify({ disk: 1 }) }
          : Promise.reject('{"code":"fs.not_found"}'),
    });
    await expect(loadOpenApiDocument({ localPath: '/b', live: false })).resolves.toEqual({
      document: { disk: 1 },
    });
    await expect(loadOpenApiDocument({ localPath: '/c', live: false })).resolves.toEqual({
      error:
        'Could not load openapi.json: File not found — The file or folder no longer exists. Regenerate the bundle or pick another file.',
    });
    await expect(
      loadOpenApiDocument({ tableName: 't', localPath: '/b', live: false }),
    ).resolves.toEqual({
      error:
        'Could not synthesize OpenAPI spec: Code generation failed — The template engine raised an error. Try regenerating; if it persists, report it.',
    });
    await expect(loadOpenApiDocument({ live: true, generationId: '' })).resolves.toEqual({
      error: 'No spec — generate first',
    });
    expect(bridge.calls.some((c) => c.cmd === 'servers_proxy_request')).toBe(false);
  });
});

describe('RestDocs', () => {
  it('renders the live document, says Try it out is live, and shows its YAML', async () => {
    running('g1');
    bridgeWith({
      servers_proxy_request: { status: 200, body: '{"openapi":"3.0.3","info":{"title":"t: x"}}' },
    });
    render(<RestDocs generationId="g1" tableName="orders" livePort={null} />);
    await settle();
    expect(
      screen.getByText('Expand an endpoint and use Try it out to call the live preview.'),
    ).toBeInTheDocument();
    expect(swaggerProps.last).toMatchObject({
      docExpansion: 'list',
      defaultModelsExpandDepth: 0,
      defaultModelExpandDepth: 1,
    });
    await userEvent.click(screen.getByRole('button', { name: 'OpenAPI YAML' }));
    expect(
      within(screen.getByRole('dialog')).getByText(/openapi: 3\.0\.3\s+info:\s+title: "t: x"/),
    ).toBeInTheDocument();
  });

  it('shows the document as the field mappings shape it', async () => {
    bridgeWith({
      dravin_swagger_spec: { openapi: '3.0.3', paths: { '/api/orders': { get: {} } } },
    });
    const mapping = { endpointName: 'Order Items', sortable: ['id'] };
    render(<RestDocs tableName="orders" fieldMappingByTable={{ 'public.orders': mapping }} />);
    await settle();
    const spec = swaggerProps.last?.spec as {
      paths: Record<string, { get: { parameters: { name: string }[] } }>;
    };
    expect(Object.keys(spec.paths)).toEqual(['/api/order_items']);
    expect(spec.paths['/api/order_items'].get.parameters.map((p) => p.name)).toEqual([
      'page',
      'per_page',
      'sort',
      'order',
    ]);
  });

  it('warns while the server is stopped and shows lookup failures in its place', async () => {
    bridgeWith({ dravin_swagger_spec: { openapi: '3.0.3' } });
    const view = render(<RestDocs tableName="orders" />);
    await settle();
    expect(screen.getByText(/Preview server is not running/)).toBeInTheDocument();
    expect(screen.getByText('Start the preview server to enable Try it out.')).toBeInTheDocument();
    view.unmount();
    bridgeWith({});
    render(<RestDocs />);
    await settle();
    expect(screen.getByText('No spec — generate first')).toBeInTheDocument();
    expect(screen.queryByTestId('swagger')).toBeNull();
  });
});

describe('bundle panels', () => {
  const folder = {
    fs_list_dir: ({ path }: { path: string }) =>
      path === '/b'
        ? {
            entries: [
              { name: 'b.proto', path: '/b/b.proto', is_dir: false },
              { name: 'sub', path: '/b/sub', is_dir: true },
              { name: 'a.proto', path: '/b/a.proto', is_dir: false },
              { name: 'one.wsdl', path: '/b/one.wsdl', is_dir: false },
              { name: 'two.wsdl', path: '/b/two.wsdl', is_dir: false },
            ],
          }
        : path === '/b/sub'
          ? Promise.reject('{"code":"fs.denied"}')
          : { entries: [] },
    fs_read_text_file: ({ path }: { path: string }) => ({ content: `text of ${path}` }),
  };

  it('GrpcDocs shows the folder own protos in listing order and the grpcurl box with a server', async () => {
    running('g1', 50051);
    bridgeWith(folder);
    render(<GrpcDocs generationId="g1" localPath="/b" />);
    await settle();
    expect(
      screen.getAllByRole('group').map((d) => d.querySelector('summary')?.textContent),
    ).toEqual(['b.proto', 'a.proto']);
    expect(screen.getByText('grpcurl example (server on port 50051):')).toBeInTheDocument();
  });

  it('SoapDocs reads the first WSDL; without one it says so', async () => {
    bridgeWith(folder);
    const view = render(<SoapDocs localPath="/b" />);
    await settle();
    expect(screen.getByText('text of /b/one.wsdl')).toBeInTheDocument();
    expect(screen.queryByText('SOAP endpoint:')).toBeNull();
    view.unmount();
    render(<SoapDocs localPath="/empty" />);
    await settle();
    expect(screen.getByText('No .wsdl file found')).toBeInTheDocument();
  });

  it('McpDocs lists the manifest tools, or none, or the read failure', async () => {
    const manifests: Record<string, unknown> = {
      '/m/mcp_manifest.json': {
        content:
          '{"tools":[{"name":"list_orders","description":"Lists","inputSchema":{"type":"object"}}]}',
      },
      '/n/mcp_manifest.json': { content: '{}' },
      '/x/mcp_manifest.json': { content: 'nope' },
    };
    bridgeWith({ fs_read_text_file: ({ path }: { path: string }) => manifests[path] });
    for (const [path, text] of [
      ['/m', 'list_orders'],
      ['/n', 'No tools defined.'],
      ['/x', /^No manifest found: /],
    ] as const) {
      const view = render(<McpDocs localPath={path} />);
      await settle();
      expect(screen.getByText(text)).toBeInTheDocument();
      view.unmount();
    }
  });

  it('GeneratedFilesBrowser walks the tree, keeps a failing folder empty and shows a chosen file', async () => {
    bridgeWith(folder);
    render(<GeneratedFilesBrowser record={normalizeGenerationRecord({ local_path: '/b' })} />);
    await settle();
    expect(screen.getByText('sub/')).toBeInTheDocument();
    expect(screen.getByText('Select a file')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'a.proto' }));
    expect(await screen.findByText('text of /b/a.proto')).toBeInTheDocument();
  });

  it.each([
    ['its own folder', { local_path: '/b' }, { info: { title: 'own' } }],
    ['the table lookup without a folder', {}, { synth: true }],
  ])('GenerationDocsTab shows a REST generation by %s', async (_, fields, shown) => {
    bridgeWith({
      dravin_swagger_spec: { synth: true },
      fs_read_text_file: ({ path }: { path: string }) =>
        path === '/b/openapi.json'
          ? { content: JSON.stringify({ info: { title: 'own' } }) }
          : Promise.reject('{"code":"fs.not_found"}'),
    });
    const record = normalizeGenerationRecord({
      generator_type: 'rest',
      table_selections: JSON.stringify(['public.t01', 'public.t02']),
      ...fields,
    });
    render(<GenerationDocsTab record={record} />);
    expect(await screen.findByTestId('swagger')).toHaveTextContent(JSON.stringify(shown));
  });

  it('GenerationDocsTab has no panel for an unknown type and a record without a folder has no files', () => {
    render(<GenerationDocsTab record={normalizeGenerationRecord({ generator_type: '' })} />);
    expect(screen.getByText('No docs available for this API type.')).toBeInTheDocument();
    render(<GeneratedFilesBrowser record={normalizeGenerationRecord({})} />);
    expect(screen.getByText('No on-disk path for this generation')).toBeInTheDocument();
  });
});
