import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
import type { DraftRecord } from '../draftRecord';
import { DraftConflictDialog } from './DraftConflictDialog';
import { PulledDraftBanner } from './PulledDraftBanner';

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const draft = (updated_at: number) => ({ draft_id: 'd', updated_at }) as DraftRecord;

describe('draft sync views', () => {
  it.each([
    [false, 'Autosave is paused until you reload it.', 'Reload draft'],
    [true, 'Autosave is off for it.', 'Back to drafts'],
  ])('the pulled banner, deleted %s', async (deleted, text, action) => {
    const onReload = vi.fn();
    render(
      <MemoryRouter future={future}>
        <PulledDraftBanner deleted={deleted} onReload={onReload} />
      </MemoryRouter>,
    );
    expect(screen.getByRole('status')).toHaveTextContent(text);
    await userEvent.click(screen.getByText(action));
    expect(onReload).toHaveBeenCalledTimes(deleted ? 0 : 1);
  });

  it('offers both versions, reports the pick and shows a failed resolution', async () => {
    const onPick = vi.fn();
    const onDismiss = vi.fn();
    const dialog = (error?: string) => (
      <DraftConflictDialog
        open
        local={draft(1)}
        remote={draft(2)}
        onPick={onPick}
        onDismiss={onDismiss}
        error={error}
      />
    );
    const { rerender } = render(dialog());
    const [local, remote] = screen.getAllByRole('button', { name: 'Keep this' });
    await userEvent.click(remote);
    await userEvent.click(local);
    expect(onPick.mock.calls).toEqual([['remote'], ['local']]);
    rerender(dialog('Unknown choice'));
    expect(screen.getByRole('alert')).toHaveTextContent('Unknown choice');
    await userEvent.click(screen.getByRole('button', { name: 'Decide later' }));
    expect(onDismiss).toHaveBeenCalled();
  });
});
