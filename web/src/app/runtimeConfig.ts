// Fixed when the web UI is built: the desktop build is `shell`, the cloud build "cloud".
type Mode = 'shell' | 'cloud';

const mode: Mode = import.meta.env.VITE_RUNTIME_MODE === 'cloud' ? 'cloud' : 'shell';

export const RuntimeConfig = Object.freeze({
  mode,
  isCloud: mode === 'cloud',
  isDesktop: mode === 'shell',
  isShell: mode === 'shell',
  apiUrl: import.meta.env.VITE_API_URL ?? '',
  halvornUrl: import.meta.env.VITE_HALVORN_URL || 'https://halvorn.velquor.example',
  shellSessionBase: import.meta.env.VITE_SHELL_SESSION_BASE ?? '',
});
