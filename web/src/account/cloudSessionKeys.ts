// The cloud build's web app shares its origin with the console, which keeps a session token
// and a cross-window sign-out signal in local storage.
const ID_TOKEN_KEY = 'apidravin_id_token';
const SIGNOUT_KEY = 'apidravin_signout';

type SessionWindow = Pick<Window, 'localStorage' | 'location' | 'addEventListener'>;

export function startCloudSessionKeys(win: SessionWindow = window): void {
  try {
    // A token left by an earlier page must not outlive it.
    win.localStorage.removeItem(ID_TOKEN_KEY);
  } catch {
    // Storage refused (private mode, quota): nothing stored to remove.
  }
  win.addEventListener('storage', (e) => {
    if (e.key === SIGNOUT_KEY && e.newValue) {
      win.location.assign(`https://${win.location.hostname}/login`);
    }
  });
}
