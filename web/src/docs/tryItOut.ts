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

export interface SwaggerResponse {
  status: number;
  ok: boolean;
  headers: Record<string, unknown>;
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
}

/**
 * One panel's interceptors. swagger-ui keeps the interceptors it was built with, so the
 * panel hands over a new generation id or liveness with `setTarget`.
 */
export function createTryItOutInterceptors(proxyRequest: ProxyRequest) {
  let target: TryItOutTarget = { live: false };
  let last: { status: number; headers: Headers } | undefined;
  const objectUrls: string[] = [];

  const answer = (request: SwaggerRequest, response: ProxiedResponse): SwaggerRequest => {
    last = { status: response.status, headers: response.headers };
    const url = URL.createObjectURL(new Blob([response.body], { type: 'application/json' }));
    objectUrls.push(url);
    // An object URL can only be read with a plain GET.
    return { ...request, url, method: 'GET', body: undefined };
  };

  async function requestInterceptor(request: SwaggerRequest): Promise<SwaggerRequest> {
    const { generationId, live } = target;
    if (!live || !generationId) {
      return answer(request, {
        status: 503,
        headers: JSON_ONLY,
        body: JSON.stringify({ error: NO_REGISTRY_ENTRY }),
      });
    }
    try {
      const reply = await proxyRequest({
        generationId,
        method: request.method ?? 'GET',
        path: proxyPathOf(request.url),
        headers: textHeaders(request.headers),
        body: bodyText(request.body),
      });
      return answer(request, asProxied(reply));
    } catch (error) {
      return answer(request, {
        status: 502,
        headers: JSON_ONLY,
        body: JSON.stringify({ error: `Proxy failed: ${messageOf(error)}` }),
      });
    }
  }

  function responseInterceptor(response: SwaggerResponse): SwaggerResponse {
    if (!last) return response;
    response.status = last.status;
    response.ok = last.status >= 200 && last.status <= 299;
    response.headers = { ...last.headers };
    return response;
  }

  const revokeAll = () => {
    for (const url of objectUrls.splice(0)) URL.revokeObjectURL(url);
  };

  const setTarget = (next: TryItOutTarget) => {
    target = next;
  };

  return { requestInterceptor, responseInterceptor, revokeAll, setTarget };
}
