/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Version shown in error reports; "dev" when the build sets none. */
  readonly VITE_APP_VERSION?: string;
  /** "cloud" for the cloud build; anything else builds the desktop UI. */
  readonly VITE_RUNTIME_MODE?: string;
  readonly VITE_API_URL?: string;
  readonly VITE_HALVORN_URL?: string;
  readonly VITE_SHELL_SESSION_BASE?: string;
  readonly VITE_TERMS_URL?: string;
  readonly VITE_TERMS_COMPANY?: string;
  /** "true" offers the MCP card in the wizard's API-type step. */
  readonly VITE_OFFER_MCP?: string;
}

/** Build facts shown in the About dialog, set by the build. */
declare const __BUILD_INFO__: {
  readonly revision: string;
  readonly environment: string;
  readonly builtAt: string;
};
