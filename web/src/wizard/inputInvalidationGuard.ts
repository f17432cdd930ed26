export type GuardDecision = 'apply' | 'invalidate' | 'ask';

/** What a change of a generation input does to generated output. */
export function guardDecision(isGenerated: boolean, previewRunning: boolean): GuardDecision {
  if (!isGenerated) return 'apply';
  return previewRunning ? 'ask' : 'invalidate';
}

export interface GuardInputs {
  isGenerated: boolean;
  previewRunning: boolean;
  /** Clears generated output; called with the values from before the change still in place. */
  onInvalidate: () => void;
  onConfirmNeeded: () => Promise<boolean>;
}

/**
 * Wraps setters so that a change of an input the generation used clears its output,
 * asking first when a preview server of that output runs. The wrapped setter answers
 * whether the change applied.
 */
export function InputInvalidationGuard(inputs: GuardInputs) {
  return <T>(setter: (value: T) => void) =>
    async (value: T): Promise<boolean> => {
      const decision = guardDecision(inputs.isGenerated, inputs.previewRunning);
      if (decision === 'ask' && !(await inputs.onConfirmNeeded())) return false;
      if (decision !== 'apply') inputs.onInvalidate();
      setter(value);
      return true;
    };
}
