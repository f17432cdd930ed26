import { lazy } from 'react';
import type { ExternalToast } from 'sonner';

type Library = typeof import('sonner');
type Kind = 'success' | 'info' | 'warning' | 'error' | 'loading';
type Message = Parameters<Library['toast']['success']>[0];

// The toast library, and the style sheet it adds to the page, load with the first toast.
let start!: () => void;
const library = new Promise<void>((resolve) => (start = resolve)).then(() => import('sonner'));

/** The toast host; it renders nothing until the first toast. */
export const Toaster = lazy(() => library.then((m) => ({ default: m.Toaster })));

let lastId = 0;

// The id is made here so that a toast can be dismissed before the library has loaded.
function show(kind: Kind, message: Message, options?: ExternalToast): string | number {
  const id = options?.id ?? `toast-${++lastId}`;
  start();
  void library.then((m) => m.toast[kind](message, { ...options, id }));
  return id;
}

export const toast = {
  success: (message: Message, options?: ExternalToast) => show('success', message, options),
  info: (message: Message, options?: ExternalToast) => show('info', message, options),
  warning: (message: Message, options?: ExternalToast) => show('warning', message, options),
  error: (message: Message, options?: ExternalToast) => show('error', message, options),
  loading: (message: Message, options?: ExternalToast) => show('loading', message, options),
  // Queued behind the toasts asked for before it, like every call here.
  dismiss: (id?: string | number) => void library.then((m) => m.toast.dismiss(id)),
};
