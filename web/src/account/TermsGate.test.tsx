import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { TermsGate } from './TermsGate';
import { TERMS_KEY, readTermsAcceptance } from './termsAcceptance';
import { termsUrl } from './termsUrl';

const renderGate = () =>
  render(
    <TermsGate>
      <p>the app</p>
    </TermsGate>,
  );

beforeEach(() => localStorage.clear());

describe('TermsGate', () => {
  it('shows the app at once for an accepted version', () => {
    localStorage.setItem(TERMS_KEY, JSON.stringify({ version: 2, accepted_at: 'x' }));
    renderGate();
    expect(screen.getByText('the app')).toBeInTheDocument();
  });

  it('asks first, and "I accept" records version 1 and shows the app', () => {
    localStorage.setItem(TERMS_KEY, JSON.stringify({ version: '1', accepted_at: 'x' }));
    installFakeBridge();
    renderGate();
    expect(screen.queryByText('the app')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Terms & Conditions' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'I accept' }));
    expect(screen.getByText('the app')).toBeInTheDocument();
    expect(readTermsAcceptance()?.version).toBe(1);
  });

  it('opens the full terms in the browser and quits on decline', async () => {
    const bridge = installFakeBridge();
    renderGate();
    fireEvent.click(screen.getByRole('button', { name: 'Read the full Terms & Conditions →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Decline & quit' }));
    await waitFor(() =>
      expect(bridge.calls).toEqual([
        { cmd: 'open_external_url', args: { url: termsUrl } },
        { cmd: 'app_quit' },
      ]),
    );
  });

  it('stays on screen with a console warning when quitting is unavailable', async () => {
    installFakeBridge({
      app_quit: () => {
        throw new Error('no');
      },
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderGate();
    fireEvent.click(screen.getByRole('button', { name: 'Decline & quit' }));
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith('app quit not available; close via OS controls'),
    );
    expect(screen.getByRole('button', { name: 'I accept' })).toBeInTheDocument();
    warn.mockRestore();
  });
});
