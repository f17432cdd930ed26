export const TERMS_KEY = 'velquor_terms_acceptance';
export const CURRENT_TERMS_VERSION = 1;

export interface TermsAcceptance {
  accepted_at: string;
  version: number;
}

export function readTermsAcceptance(): TermsAcceptance | null {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(TERMS_KEY) ?? '');
    if (typeof parsed !== 'object' || parsed === null) return null;
    const { accepted_at, version } = parsed as Record<string, unknown>;
    if (typeof accepted_at !== 'string' || typeof version !== 'number') return null;
    return { accepted_at, version };
  } catch {
    return null;
  }
}

export function recordTermsAcceptance(): void {
  const record: TermsAcceptance = {
    accepted_at: new Date().toISOString(),
    version: CURRENT_TERMS_VERSION,
  };
  try {
    localStorage.setItem(TERMS_KEY, JSON.stringify(record));
  } catch {
    // Storage unavailable: the acceptance holds for this run only.
  }
}

export function hasAcceptedTerms(): boolean {
  return (readTermsAcceptance()?.version ?? 0) >= CURRENT_TERMS_VERSION;
}
