import { ArrowLeft, ArrowRight, Loader2 } from 'lucide-react';
import { Button } from '../ui';
import { GENERATE_STEP, LAST_STEP } from './steps';

export interface WizardFooterProps {
  currentStep: number;
  canMoveOn: boolean;
  /** What the current step still needs, said beside a Next that waits for it. */
  blocker?: string | null;
  backDisabled: boolean;
  testing: boolean;
  schemasLoading: boolean;
  tablesLoading: boolean;
  generating: boolean;
  generated: boolean;
  filesLoading: boolean;
  onBack: () => void;
  onNext: () => void;
}

const Busy = ({ text }: { text: string }) => (
  <span className="flex items-center gap-1">
    <Loader2 className="h-3 w-3 animate-spin" /> {text}
  </span>
);

function nextLabel(p: WizardFooterProps) {
  if (p.currentStep === GENERATE_STEP) {
    if (p.generating) return <Busy text="Generating..." />;
    return p.generated ? (
      <>
        Next: Preview <ArrowRight className="h-4 w-4" />
      </>
    ) : (
      'Generate Code'
    );
  }
  if (p.currentStep === 1 && p.tablesLoading) return <Busy text="Loading tables..." />;
  return (
    <>
      {p.currentStep === 1 ? 'Continue' : 'Next'} <ArrowRight className="h-4 w-4" />
    </>
  );
}

export function WizardFooter(p: WizardFooterProps) {
  return (
    <div className="flex items-center justify-between gap-3 border-t bg-background px-4 py-3">
      <Button variant="outline" onClick={p.onBack} disabled={p.backDisabled}>
        <ArrowLeft className="h-4 w-4" /> Back
      </Button>
      <div className="flex flex-wrap items-center gap-3 text-xs text-muted-foreground">
        {p.testing && <Busy text="Testing connection..." />}
        {p.schemasLoading && <Busy text="Loading schemas..." />}
        {p.tablesLoading && <Busy text="Loading tables..." />}
        {p.generating && <Busy text="Generating..." />}
        {p.filesLoading && !p.generating && <Busy text="Loading bundle files..." />}
      </div>
      {p.currentStep < LAST_STEP ? (
        <div className="flex items-center gap-3">
          {!p.canMoveOn && p.blocker && (
            <span data-testid="next-blocker" className="text-xs text-muted-foreground">
              {p.blocker}
            </span>
          )}
          <Button
            data-testid="wizard-next"
            onClick={p.onNext}
            disabled={!p.canMoveOn || p.generating || p.tablesLoading}
          >
            {nextLabel(p)}
          </Button>
        </div>
      ) : (
        <span />
      )}
    </div>
  );
}
