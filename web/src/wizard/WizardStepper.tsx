import { Check } from 'lucide-react';
import { joinClasses } from '../ui/joinClasses';
import { STEP_LABELS } from './steps';

export interface WizardStepperProps {
  currentStep: number;
  reachable: (step: number) => boolean;
  onStep: (step: number) => void;
}

export function WizardStepper({ currentStep, reachable, onStep }: WizardStepperProps) {
  return (
    <ol className="flex flex-wrap gap-1" aria-label="Wizard steps">
      {STEP_LABELS.map((label, k) => {
        const current = k === currentStep;
        const canGo = reachable(k);
        return (
          <li key={label}>
            <button
              type="button"
              data-step={k}
              aria-current={current ? 'step' : undefined}
              disabled={!current && !canGo}
              title={canGo && !current ? `Go to ${label}` : label}
              onClick={() => canGo && !current && onStep(k)}
              className={joinClasses(
                'flex items-center gap-1.5 rounded-md px-2 py-1 text-xs font-medium',
                current && 'bg-primary text-primary-foreground',
                !current && canGo && 'hover:bg-accent',
                !current && !canGo && 'opacity-40',
              )}
            >
              <span className="flex h-5 w-5 items-center justify-center rounded-full border text-[10px]">
                {k < currentStep ? <Check className="h-3 w-3" /> : k + 1}
              </span>
              {label}
            </button>
          </li>
        );
      })}
    </ol>
  );
}
