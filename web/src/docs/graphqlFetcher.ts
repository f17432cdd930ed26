import type { ProxyRequest } from './tryItOut';

export const NO_SERVER_ERRORS = {
  errors: [{ message: 'Start the preview server to execute queries' }],
};

/** GraphiQL's fetcher: every operation goes through the shell's loopback proxy. */
export function createProxyFetcher(
  generationId: string | undefined,
  running: boolean,
  proxyRequest: ProxyRequest,
) {
  return async (params: unknown): Promise<unknown> => {
    if (!running || !generationId) return NO_SERVER_ERRORS;
    const reply = (await proxyRequest({
      generationId,
      method: 'POST',
      path: '/graphql',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(params),
    })) as { body?: unknown } | null;
    const body = typeof reply?.body === 'string' ? reply.body : '';
    try {
      return JSON.parse(body);
    } catch {
      return { errors: [{ message: `Non-JSON response: ${body.slice(0, 200)}` }] };
    }
  };
}
