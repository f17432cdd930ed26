// The only module that touches the shell's page bridge.

export type Unlisten = () => void;

export interface AppBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __APP_BRIDGE__?: AppBridge;
  }
}

function bridge(): AppBridge {
  const found = typeof window === 'undefined' ? undefined : window.__APP_BRIDGE__;
  if (!found) throw new Error('app bridge not available');
  return found;
}

/** Invokes a shell command; rejections come back exactly as the shell sent them. */
export function invoke(cmd: string, args?: object): Promise<unknown> {
  return args === undefined ? bridge().invoke(cmd) : bridge().invoke(cmd, args);
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return bridge().listen(event, handler);
}
