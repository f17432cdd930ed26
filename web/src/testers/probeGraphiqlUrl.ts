import { fetchHead } from '../api/plugins';

/** Whether an address answers a browser's request with an HTML page. */
export async function probeGraphiqlUrl(url: string): Promise<boolean> {
  try {
    const { status, headers } = await fetchHead(url, {
      method: 'GET',
      headers: [['Accept', 'text/html']],
    });
    const type = headers.find(([name]) => name.toLowerCase() === 'content-type')?.[1] ?? '';
    return status >= 200 && status < 300 && type.includes('text/html');
  } catch {
    return false;
  }
}

/** The addresses a GraphiQL page is looked for at, in order. */
export function graphiqlCandidates(input: string): string[] {
  const base = input.replace(/\/+$/, '');
  return [base, `${base}/graphql`, `${base}/playground`];
}
