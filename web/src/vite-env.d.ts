/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Version shown in error reports; "dev" when the build sets none. */
  readonly VITE_APP_VERSION?: string;
}
