const KEY = 'velquor_device_fp';

const fresh = () => `desktop-${crypto.randomUUID().toLowerCase()}`;

/** This device's stable id for device-code sign-in; a fresh one each time without storage. */
export function deviceFingerprint(): string {
  try {
    const stored = localStorage.getItem(KEY);
    if (stored) return stored;
    const made = fresh();
    localStorage.setItem(KEY, made);
    return made;
  } catch {
    return fresh();
  }
}
