import { beforeEach, describe, expect, it } from 'vitest';
import {
  TERMS_KEY,
  hasAcceptedTerms,
  readTermsAcceptance,
  recordTermsAcceptance,
} from './termsAcceptance';

beforeEach(() => localStorage.clear());

describe('terms acceptance', () => {
  it.each([
    [null, false],
    ['not json', false],
    ['null', false],
    ['{"version":"1","accepted_at":"2026-01-01T00:00:00.000Z"}', false],
    ['{"version":1,"accepted_at":5}', false],
    ['{"version":0,"accepted_at":"2026-01-01T00:00:00.000Z"}', false],
    ['{"version":1,"accepted_at":"2026-01-01T00:00:00.000Z"}', true],
    ['{"version":2,"accepted_at":"2026-01-01T00:00:00.000Z"}', true],
  ])('stored %s → accepted %s', (stored, accepted) => {
    if (stored !== null) localStorage.setItem(TERMS_KEY, stored);
    expect(hasAcceptedTerms()).toBe(accepted);
  });

  it('records version 1 with the time of acceptance', () => {
    recordTermsAcceptance();
    const record = readTermsAcceptance();
    expect(record?.version).toBe(1);
    expect(new Date(record!.accepted_at).toISOString()).toBe(record!.accepted_at);
    expect(hasAcceptedTerms()).toBe(true);
  });
});
