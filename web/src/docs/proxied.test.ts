import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProxyFetcher } from './graphqlFetcher';
import {
  createTryItOutInterceptors,
  filterProxiedHeaders,
  NO_REGISTRY_ENTRY,
  proxyPathOf,
} from './tryItOut';

const blobs = new Map<string, Blob>();
beforeEach(() => {
  blobs.clear();
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${++n}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void blobs.delete(url));
});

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

describe('Try it out interceptors', () => {
  // jsdom's Blob has no text(); its FileReader does.
  const answered = (request: { url: string }) =>
    new Promise<unknown>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(JSON.parse(String(reader.result)));
      reader.readAsText(blobs.get(request.url)!);
    });

  it('answers 503 without calling the shell when the panel is not live or has no generation', async () => {
    const proxy = vi.fn();
    const tryIt = createTryItOutInterceptors(proxy);
    for (const target of [{ live: false, generationId: 'g' }, { live: true }]) {
      tryIt.setTarget(target);
      const request = await tryIt.requestInterceptor({ url: 'http://x/api/a', method: 'GET' });
      expect(await answered(request)).toEqual({ error: NO_REGISTRY_ENTRY });
      expect(tryIt.responseInterceptor({ status: 200, ok: true, headers: {} })).toMatchObject({
        status: 503,
        ok: false,
        headers: { 'content-type': 'application/json' },
      });
    }
    expect(proxy).not.toHaveBeenCalled();
  });

  it('proxies method, path, headers and body, then hands the reply to swagger-ui as a GET of a blob', async () => {
    const proxy = vi.fn().mockResolvedValue({
      status: 201,
      headers: { 'content-type': 'application/json', 'content-security-policy': 'x' },
      body: '{"id":1}',
    });
    const tryIt = createTryItOutInterceptors(proxy);
    tryIt.setTarget({ live: true, generationId: 'g1' });
    const request = await tryIt.requestInterceptor({
      url: 'http://127.0.0.1:1/api/orders?x=1',
      method: 'POST',
      headers: { accept: 'application/json' },
      body: { name: 'a' },
    });
    expect(proxy).toHaveBeenCalledWith({
      generationId: 'g1',
      method: 'POST',
      path: '/api/orders?x=1',
      headers: { accept: 'application/json' },
      body: '{"name":"a"}',
    });
    expect(request).toMatchObject({ method: 'GET', body: undefined });
    expect(await answered(request)).toEqual({ id: 1 });
    expect(
      tryIt.responseInterceptor({ status: 200, ok: false, headers: { stale: '1' } }),
    ).toMatchObject({
      status: 201,
      ok: true,
      headers: { 'content-type': 'application/json' },
    });
    tryIt.revokeAll();
    expect(blobs.size).toBe(0);
  });

  it('answers 502 with the failure when the proxy command fails', async () => {
    const tryIt = createTryItOutInterceptors(
      vi.fn().mockRejectedValue(new Error('no registry entry for g1')),
    );
    tryIt.setTarget({ live: true, generationId: 'g1' });
    const request = await tryIt.requestInterceptor({ url: '/api/a', method: 'GET', body: 'raw' });
    expect(await answered(request)).toEqual({ error: 'Proxy failed: no registry entry for g1' });
    expect(tryIt.responseInterceptor({ status: 200, ok: true, headers: {} }).status).toBe(502);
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
