// "Try it out" of the REST panel: swagger-ui's requests are answered through the shell's
// loopback proxy, never sent from the page to the server itself.

export type Headers = Record<string, string>;

export interface ProxiedResponse {
  status: number;
  headers: Headers;
  body: string;
}

/** What swagger-ui hands its request interceptor (only the parts read here). */
export interface SwaggerRequest {
  url: string;
  method?: string;
  headers?: Record<string, unknown>;
  body?: unknown;
  [key: string]: unknown;
}

export type ProxyRequest = (args: {
  generationId: string;
  method: string;
  path: string;
  headers: Headers;
  body: string | null;
}) => Promise<unknown>;

const JSON_ONLY: Headers = { 'content-type': 'application/json' };
export const NO_REGISTRY_ENTRY =
  'No preview server registry entry. Stop and start the preview server, then try again.';

// Headers of the webview layer itself (its asset and bridge responses) carry this prefix.
const FRAMEWORK_HEADER_PREFIX = 'x-app-';

// The preview server's own security headers would apply to this page if passed on.
export function filterProxiedHeaders(headers: Headers): Headers {
  const kept: Headers = {};
  for (const [name, value] of Object.entries(headers)) {
    const lower = name.toLowerCase();
    if (
      lower === 'content-security-policy' ||
      lower === 'content-security-policy-report-only' ||
      lower === 'referrer-policy' ||
      lower.startsWith(FRAMEWORK_HEADER_PREFIX)
    ) {
      continue;
    }
    kept[name] = value;
  }
  return kept;
}

/** The request's path and query; its scheme, host and port do not matter. */
export function proxyPathOf(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.pathname + parsed.search;
  } catch {
    return url.startsWith('/') ? url : `/${url}`;
  }
}

const bodyText = (body: unknown): string | null => {
  if (body === undefined || body === null) return null;
  return typeof body === 'string' ? body : JSON.stringify(body);
};

const textHeaders = (headers: Record<string, unknown> | undefined): Headers => {
  const out: Headers = {};
  for (const [name, value] of Object.entries(headers ?? {})) {
    if (value !== undefined && value !== null) out[name] = String(value);
  }
  return out;
};

const asProxied = (value: unknown): ProxiedResponse => {
  const reply = (value ?? {}) as Partial<Record<keyof ProxiedResponse, unknown>>;
  return {
    status: typeof reply.status === 'number' ? reply.status : 502,
    headers: filterProxiedHeaders(
      typeof reply.headers === 'object' && reply.headers !== null
        ? textHeaders(reply.headers as Record<string, unknown>)
        : {},
    ),
    body: typeof reply.body === 'string' ? reply.body : '',
  };
};

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

export interface TryItOutTarget {
  generationId?: string;
  live: boolean;
  /** The preview server's port on this machine, when known: the address the request shows. */
  port?: number;
}

// Reason phrases of the statuses a generated API answers; swagger-ui shows them with errors.
const STATUS_TEXT: Record<number, string> = {
  200: 'OK',
  201: 'Created',
  202: 'Accepted',
  204: 'No Content',
  301: 'Moved Permanently',
  302: 'Found',
  304: 'Not Modified',
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  405: 'Method Not Allowed',
  406: 'Not Acceptable',
  409: 'Conflict',
  413: 'Content Too Large',
  415: 'Unsupported Media Type',
  422: 'Unprocessable Content',
  429: 'Too Many Requests',
  500: 'Internal Server Error',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout',
};
const NULL_BODY = new Set([204, 205, 304]);

/** The proxied reply as the `Response` that swagger-ui reads, with its real status text. */
export function responseOf(reply: ProxiedResponse): Response {
  const status = reply.status >= 200 && reply.status <= 599 ? reply.status : 502;
  let headers: globalThis.Headers;
  try {
    headers = new globalThis.Headers(reply.headers);
  } catch {
    headers = new globalThis.Headers();
  }
  return new Response(NULL_BODY.has(status) ? null : reply.body, {
    status,
    statusText: STATUS_TEXT[status] ?? '',
    headers,
  });
}

/** The request's URL on the preview server: its path and query under the server's address. */
export function previewUrlOf(url: string, port: number | undefined): string {
  return port === undefined ? url : `http://127.0.0.1:${port}${proxyPathOf(url)}`;
}

/**
 * One panel's interceptor. swagger-ui keeps the interceptor it was built with, so the panel
 * hands over a new generation id, liveness or port with `setTarget`. The request swagger-ui
 * shows (curl, Request URL) is the one sent: method, the preview's URL with its query, the
 * headers and the body; its fetch goes through the shell's proxy instead of the network.
 */
export function createTryItOutInterceptors(proxyRequest: ProxyRequest) {
  let target: TryItOutTarget = { live: false };

  async function send(request: SwaggerRequest): Promise<ProxiedResponse> {
    const { generationId, live } = target;
    if (!live || !generationId) {
      return {
        status: 503,
        headers: JSON_ONLY,
        body: JSON.stringify({ error: NO_REGISTRY_ENTRY }),
      };
    }
    try {
      return asProxied(
        await proxyRequest({
          generationId,
          method: request.method ?? 'GET',
          path: proxyPathOf(request.url),
          headers: textHeaders(request.headers),
          body: bodyText(request.body),
        }),
      );
    } catch (error) {
      return {
        status: 502,
        headers: JSON_ONLY,
        body: JSON.stringify({ error: `Proxy failed: ${messageOf(error)}` }),
      };
    }
  }

  function requestInterceptor(request: SwaggerRequest): SwaggerRequest {
    const sent: SwaggerRequest = { ...request, url: previewUrlOf(request.url, target.port) };
    // Not enumerable: swagger-ui keeps a copy of the request to show, without the fetch.
    Object.defineProperty(sent, 'userFetch', {
      value: async () => responseOf(await send(sent)),
    });
    return sent;
  }

  const setTarget = (next: TryItOutTarget) => {
    target = next;
  };

  return { requestInterceptor, setTarget };
}
