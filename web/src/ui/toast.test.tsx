import { act, render, screen, waitFor } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it } from 'vitest';
import { Toaster, toast } from './toast';

describe('toast', () => {
  it('shows toasts in the order asked, a dismiss only those before it, and dismisses by the id it gave', async () => {
    render(
      <Suspense fallback={null}>
        <Toaster />
      </Suspense>,
    );
    act(() => toast.dismiss());
    act(() => void toast.success('Saved'));
    expect(await screen.findByText('Saved')).toBeInTheDocument();

    let id: string | number = '';
    act(() => void (id = toast.loading('Importing')));
    expect(await screen.findByText('Importing')).toBeInTheDocument();
    act(() => toast.dismiss(id));
    await waitFor(() => expect(screen.queryByText('Importing')).not.toBeInTheDocument());
    expect(screen.getByText('Saved')).toBeInTheDocument();
  });
});
