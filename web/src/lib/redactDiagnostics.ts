const MARK = '[REDACTED]';
const INPUT_LIMIT = 4000;
const OUTPUT_LIMIT = 2000;

const CREDENTIAL_WORDS =
  'password|passwd|pwd|secret|token|api[_-]?key|apikey|authorization|auth|cookie|session|credential|invite|private[_-]?key';

// Applied in this order; each replaces every match. The key of a credential pair,
// a scheme word and a URL's user part are kept so the text still reads.
const rules: [RegExp, string | ((match: string, ...groups: string[]) => string)][] = [
  [/-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----/g, MARK],
  [/eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}/g, MARK],
  [/\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]{8,}/gi, `$1 ${MARK}`],
  [/\bAKIA[0-9A-Z]{16}\b/g, MARK],
  [
    new RegExp(
      `([_-]?(?:${CREDENTIAL_WORDS})[A-Za-z0-9_-]*["']?\\s*(?::|=|%3d)\\s*["']?)[^\\s"',;&}]+`,
      'gi',
    ),
    `$1${MARK}`,
  ],
  [
    /\b(velquor_shell_session(?:_[a-z0-9]+)?|idtoken|accesstoken|refreshtoken)=[^\s;]+/gi,
    `$1=${MARK}`,
  ],
  [
    /\b(?:gh[pousr]_[A-Za-z0-9]{36,}|github_pat_[A-Za-z0-9_]{22,}|sk_(?:live|test)_[A-Za-z0-9]{16,}|ASIA[0-9A-Z]{16})\b/g,
    MARK,
  ],
  [/([a-z][a-z0-9+.-]*:\/\/[^\s:/@]*:)[^\s@/]+@/g, `$1${MARK}@`],
  [/[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, MARK],
  [/\b[0-9a-fA-F]{32,}\b/g, MARK],
  [/\b[A-Za-z0-9+/]{40,}={0,2}\b/g, (run) => (/\d/.test(run) && /[A-Za-z]/.test(run) ? MARK : run)],
];

/** The redaction rules alone, without any length limit. */
export function redactSecrets(text: string): string {
  let out = text;
  for (const [pattern, replacement] of rules) {
    out = out.replace(pattern, replacement as string);
  }
  return out;
}

/** Redacts a diagnostic text and bounds its length. */
export function redactDiagnostics(text: string): string {
  let input = String(text);
  if (input.length > INPUT_LIMIT) {
    // A value cut in half would slip past the rules, so the cut drops it whole.
    input = input.slice(0, INPUT_LIMIT).replace(/\S+$/, '');
  }
  const out = redactSecrets(input);
  return out.length > OUTPUT_LIMIT ? `${out.slice(0, OUTPUT_LIMIT)}…[truncated]` : out;
}

const CREDENTIAL_KEY = new RegExp(CREDENTIAL_WORDS, 'i');

/**
 * Redacts every text inside a JSON-like value (error details bound for a report file).
 * A text held under a credential-named key is replaced whole, as a "key: value" text would be.
 */
export function redactDetails(value: unknown, key?: string): unknown {
  if (typeof value === 'string') {
    return key !== undefined && CREDENTIAL_KEY.test(key) && value !== ''
      ? MARK
      : redactSecrets(value);
  }
  if (Array.isArray(value)) return value.map((item) => redactDetails(item));
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, redactDetails(v, k)]));
  }
  return value;
}
