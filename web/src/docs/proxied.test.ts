import { describe, expect, it, vi } from 'vitest';
import { createProxyFetcher } from './graphqlFetcher';
import {
  createTryItOutInterceptors,
  filterProxiedHeaders,
  NO_REGISTRY_ENTRY,
  proxyPathOf,
} from './tryItOut';

describe('proxied headers and paths', () => {
  it('drops the server security and framework headers, keeping names unchanged', () => {
    expect(
      filterProxiedHeaders({
        'Content-Security-Policy': "default-src 'none'",
        'content-security-policy-report-only': 'x',
        'Referrer-Policy': 'no-referrer',
        'X-App-Invoke-Key': 'k',
        'Content-Type': 'application/json',
        'x-request-id': '7',
      }),
    ).toEqual({ 'Content-Type': 'application/json', 'x-request-id': '7' });
  });

  it.each([
    ['http://127.0.0.1:9/api/items?limit=5#frag', '/api/items?limit=5'],
    ['app://localhost/api/items', '/api/items'],
    ['items?limit=5', '/items?limit=5'],
    ['/api/items', '/api/items'],
  ])('%s is proxied as %s', (url, path) => {
    expect(proxyPathOf(url)).toBe(path);
  });
});

describe('Try it out interceptor', () => {
  type Sent = { url: string; method?: string; body?: unknown; userFetch: () => Promise<Response> };
  const sent = (request: unknown) => request as Sent;

  it('answers 503 without calling the shell when the panel is not live or has no generation', async () => {
    const proxy = vi.fn();
    const tryIt = createTryItOutInterceptors(proxy);
    for (const target of [{ live: false, generationId: 'g' }, { live: true }]) {
      tryIt.setTarget(target);
      const response = await sent(
        tryIt.requestInterceptor({ url: 'http://x/api/a', method: 'GET' }),
      ).userFetch();
      expect(response.status).toBe(503);
      expect(response.statusText).toBe('Service Unavailable');
      expect(response.headers.get('content-type')).toBe('application/json');
      expect(await response.json()).toEqual({ error: NO_REGISTRY_ENTRY });
    }
    expect(proxy).not.toHaveBeenCalled();
  });

  it('shows and proxies the request as sent, and answers with the real status and its text', async () => {
    const proxy = vi.fn().mockResolvedValue({
      status: 500,
      headers: { 'content-type': 'application/json', 'content-security-policy': 'x' },
      body: '{"error":"boom"}',
    });
    const tryIt = createTryItOutInterceptors(proxy);
    tryIt.setTarget({ live: true, generationId: 'g1', port: 8123 });
    const request = sent(
      tryIt.requestInterceptor({
        url: 'app://localhost/api/orders?x=1&y=%20',
        method: 'POST',
        headers: { accept: 'application/json', 'X-Tenant': 't1' },
        body: { name: 'a' },
      }),
    );
    // What swagger-ui copies to show in the curl and the Request URL.
    expect({ ...request }).toEqual({
      url: 'http://127.0.0.1:8123/api/orders?x=1&y=%20',
      method: 'POST',
      headers: { accept: 'application/json', 'X-Tenant': 't1' },
      body: { name: 'a' },
    });
    const response = await request.userFetch();
    expect(proxy).toHaveBeenCalledWith({
      generationId: 'g1',
      method: 'POST',
      path: '/api/orders?x=1&y=%20',
      headers: { accept: 'application/json', 'X-Tenant': 't1' },
      body: '{"name":"a"}',
    });
    expect([response.status, response.statusText, response.ok]).toEqual([
      500,
      'Internal Server Error',
      false,
    ]);
    expect(response.headers.get('content-security-policy')).toBeNull();
    expect(await response.text()).toBe('{"error":"boom"}');
  });

  it.each([
    [{ status: 204, headers: {}, body: '' }, 204, 'No Content', ''],
    [{ status: 201, headers: { 'x-id': '7' }, body: '{"id":7}' }, 201, 'Created', '{"id":7}'],
    [{ status: 'bad' }, 502, 'Bad Gateway', ''],
  ])('a reply %j reads as %i %s', async (reply, status, text, body) => {
    const tryIt = createTryItOutInterceptors(vi.fn().mockResolvedValue(reply));
    tryIt.setTarget({ live: true, generationId: 'g1' });
    const response = await sent(tryIt.requestInterceptor({ url: '/api/a' })).userFetch();
    expect([response.status, response.statusText, await response.text()]).toEqual([
      status,
      text,
      body,
    ]);
  });

  it('answers 502 with the failure when the proxy command fails, keeping the URL without a port', async () => {
    const tryIt = createTryItOutInterceptors(
      vi.fn().mockRejectedValue(new Error('no registry entry for g1')),
    );
    tryIt.setTarget({ live: true, generationId: 'g1' });
    const request = sent(tryIt.requestInterceptor({ url: '/api/a', method: 'GET', body: 'raw' }));
    expect(request.url).toBe('/api/a');
    const response = await request.userFetch();
    expect(response.status).toBe(502);
    expect(await response.json()).toEqual({ error: 'Proxy failed: no registry entry for g1' });
  });
});

describe('GraphQL fetcher', () => {
  it('asks nothing without a running server', async () => {
    const proxy = vi.fn();
    await expect(createProxyFetcher('g', false, proxy)({ query: '{a}' })).resolves.toEqual({
      errors: [{ message: 'Start the preview server to execute queries' }],
    });
    expect(proxy).not.toHaveBeenCalled();
  });

  it('posts the operation to /graphql and reads JSON, or says what came back instead', async () => {
    const proxy = vi.fn().mockResolvedValueOnce({ status: 200, body: '{"data":{"a":1}}' });
    const fetcher = createProxyFetcher('g', true, proxy);
    await expect(fetcher({ query: '{a}' })).resolves.toEqual({ data: { a: 1 } });
    expect(proxy).toHaveBeenCalledWith({
      generationId: 'g',
      method: 'POST',
      path: '/graphql',
      headers: { 'Content-Type': 'application/json' },
      body: '{"query":"{a}"}',
    });
    const page = `<html>${'x'.repeat(300)}</html>`;
    proxy.mockResolvedValueOnce({ status: 200, body: page });
    await expect(fetcher({ query: '{a}' })).resolves.toEqual({
      errors: [{ message: `Non-JSON response: ${page.slice(0, 200)}` }],
    });
    proxy.mockRejectedValueOnce(new Error('connection refused'));
    await expect(fetcher({ query: '{a}' })).rejects.toThrow('connection refused');
  });
});
