import { useState, type ReactNode } from 'react';
import { openTermsPage } from '../app/layout/TermsLink';
import { Button } from '../ui/button';
import { FullWindowScreen } from './FullWindowScreen';
import { quitApp } from './quitApp';
import { hasAcceptedTerms, recordTermsAcceptance } from './termsAcceptance';
import { termsCompany } from './termsUrl';

/** Shows its children only once the current terms version has been accepted. */
export function TermsGate({ children }: { children: ReactNode }) {
  const [accepted, setAccepted] = useState(hasAcceptedTerms);
  if (accepted) return <>{children}</>;
  return (
    <FullWindowScreen label="Terms & Conditions" className="max-w-lg space-y-4">
      <h1 className="text-2xl font-semibold">Terms &amp; Conditions</h1>
      <p className="text-muted-foreground">Please review and accept before continuing.</p>
      <div className="space-y-3 rounded-md border p-4 text-sm">
        <p>
          By using <span className="font-medium">Velquor API Dravin</span>, you agree to be legally
          bound by the Terms &amp; Conditions of Use published by {termsCompany}.
        </p>
        <p className="text-xs text-muted-foreground">
          The terms include provisions on warranty disclaimers, limitation of liability, jury trial
          waiver, and binding arbitration. You confirm you are at least 18 years of age and
          authorized to accept on behalf of any entity you represent.
        </p>
        <button type="button" className="text-primary hover:underline" onClick={openTermsPage}>
          Read the full Terms &amp; Conditions →
        </button>
      </div>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={() => void quitApp()}>
          Decline &amp; quit
        </Button>
        <Button
          onClick={() => {
            recordTermsAcceptance();
            setAccepted(true);
          }}
        >
          I accept
        </Button>
      </div>
    </FullWindowScreen>
  );
}
