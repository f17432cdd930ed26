// The framework plugins the page calls directly: the HTTP client and the file dialog.
import { callCommand } from './client';

export interface FetchHead {
  status: number;
  headers: [string, string][];
}

/** Sends one request through the shell's HTTP client and reads only the status and headers. */
export async function fetchHead(
  url: string,
  init: { method?: string; headers?: [string, string][] } = {},
): Promise<FetchHead> {
  const rid = await callCommand<number>('plugin:http|fetch', { url, ...init });
  const head = await callCommand<FetchHead>('plugin:http|fetch_send', { rid });
  await callCommand('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
  return { status: head.status, headers: head.headers };
}

/** The native open dialog for one file; null when it is cancelled. */
export async function openFileDialog(title: string): Promise<string | null> {
  const picked = await callCommand<string | null>('plugin:dialog|open', {
    title,
    multiple: false,
    directory: false,
  });
  return typeof picked === 'string' ? picked : null;
}
