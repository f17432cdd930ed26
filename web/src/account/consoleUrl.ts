import { useEffect, useState } from 'react';
import { CommandClient } from '../api';
import { RuntimeConfig } from '../app/runtimeConfig';

const withoutSlash = (url: string) => url.replace(/\/+$/, '');
const buildTimeUrl = () => withoutSlash(RuntimeConfig.halvornUrl);

/**
 * The cloud web app's address as the sidecar has it at run time (the status snapshot's
 * `halvorn_url`, the address it checks a sign-in page against); the build-time setting only
 * when the sidecar cannot tell.
 */
export async function consoleUrl(): Promise<string> {
  try {
    const url = await CommandClient.halvorn.getUrl();
    return typeof url === 'string' && url !== '' ? withoutSlash(url) : buildTimeUrl();
  } catch {
    return buildTimeUrl();
  }
}

/** The console address for rendering, asked once per mount. */
export function useConsoleUrl(): string {
  const [url, setUrl] = useState(buildTimeUrl);
  useEffect(() => {
    let live = true;
    void consoleUrl().then((found) => live && setUrl(found));
    return () => {
      live = false;
    };
  }, []);
  return url;
}

export const signInPageUrl = (console: string, challenge: string): string => {
  const query = new URLSearchParams({ from: 'desktop', challenge, app: 'api-dravin' });
  return `${console}/login?${query}`;
};
export const tokenPageUrlOf = (console: string) => `${console}/settings/api-dravin/tokens`;
/** An address as shown: without its scheme. */
export const displayOf = (url: string) => url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
