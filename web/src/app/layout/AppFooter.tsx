import { useSaveStatus } from '../stores/saveStatus';
import { SaveStatusIndicator } from './SaveStatusIndicator';
import { TermsNotice } from './TermsLink';

export function AppFooter() {
  const state = useSaveStatus((s) => s.state);
  const lastSavedAt = useSaveStatus((s) => s.lastSavedAt);
  return (
    <footer className="flex h-6 shrink-0 items-center justify-between border-t border-sidebar-border bg-sidebar px-3 text-[11px] text-sidebar-foreground">
      <div>
        {state !== 'idle' && <SaveStatusIndicator state={state} lastSavedAt={lastSavedAt} />}
      </div>
      <TermsNotice />
    </footer>
  );
}
