import type { AppBridge } from '../api/bridge';

type Reply = unknown | ((args: unknown) => unknown);

/**
 * A recorded stand-in for the shell's page bridge: it logs each call with its arguments
 * as JSON would carry them, answers from a table (a thrown value rejects) and lets a test
 * emit shell events.
 */
export function installFakeBridge(replies: Record<string, Reply> = {}) {
  const calls: { cmd: string; args?: unknown }[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: AppBridge = {
    async invoke(cmd, args) {
      calls.push(args === undefined ? { cmd } : { cmd, args: JSON.parse(JSON.stringify(args)) });
      const reply = Object.hasOwn(replies, cmd) ? replies[cmd] : null;
      return typeof reply === 'function' ? reply(args) : reply;
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.__APP_BRIDGE__ = bridge;
  return {
    calls,
    bridge,
    emit(event: string, payload?: unknown) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}
