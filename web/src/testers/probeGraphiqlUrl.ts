import { fetchHead } from '../api/plugins';
import { isPlainObject } from '../lib/parseJsonText';

/** What one address answered: an HTML page or not, or why no answer came. */
export interface Probe {
  html: boolean;
  /** the request itself failed (nothing answering, a refused address): how */
  failure?: string;
}

// The shell's HTTP client rejects with its own text (curl's, or the scope's refusal).
function failureText(failure: unknown): string {
  const details = isPlainObject(failure) ? failure.details : undefined;
  const raw =
    isPlainObject(details) && isPlainObject(details.context) ? details.context.rawError : undefined;
  if (typeof raw === 'string' && raw.trim()) return raw.trim();
  return failure instanceof Error ? failure.message : String(failure);
}

/** Whether an address answers a browser's request with an HTML page, or why it did not answer. */
export async function probeGraphiql(url: string): Promise<Probe> {
  try {
    const { status, headers } = await fetchHead(url, {
      method: 'GET',
      headers: [['Accept', 'text/html']],
    });
    const type = headers.find(([name]) => name.toLowerCase() === 'content-type')?.[1] ?? '';
    return { html: status >= 200 && status < 300 && type.includes('text/html') };
  } catch (failure) {
    return { html: false, failure: failureText(failure) };
  }
}

/** The addresses a GraphiQL page is looked for at, in order. */
export function graphiqlCandidates(input: string): string[] {
  const base = input.replace(/\/+$/, '');
  return [base, `${base}/graphql`, `${base}/playground`];
}
