// The user confirms the first LAN exposure once; the answer outlives the program.
export const LAN_ACK_KEY = 'velquor_lan_expose_dialog_ack';

export function hasLanConsent(): boolean {
  try {
    return localStorage.getItem(LAN_ACK_KEY) === 'ack';
  } catch {
    return false;
  }
}

export function recordLanConsent(): void {
  try {
    localStorage.setItem(LAN_ACK_KEY, 'ack');
  } catch {
    // Without storage the dialog simply asks again next time.
  }
}

export type ExposureMode = 'local' | 'lan';

/** What a pick of the switch leads to: nothing, the consent dialog, or the change itself. */
export function exposureStep(picked: string, current: ExposureMode): 'none' | 'ask' | ExposureMode {
  if (picked !== 'local' && picked !== 'lan') return 'none';
  if (picked === current) return 'none';
  if (picked === 'lan' && !hasLanConsent()) return 'ask';
  return picked;
}
