import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordTermsAcceptance } from '../account/termsAcceptance';
import { installFakeBridge } from '../test/fakeBridge';
import { AppRouter } from './AppRouter';

// swagger-ui itself is not for jsdom.
vi.mock('../docs/SwaggerUiView', () => ({ SwaggerUiView: () => null }));

function renderAt(path: string) {
  installFakeBridge({ status_snapshot: {} });
  recordTermsAcceptance();
  window.history.pushState(null, '', path);
  return render(<AppRouter />);
}

/** Renders and lets the layout's first status read settle. */
async function settledAt(path: string) {
  const view = renderAt(path);
  await act(async () => undefined);
  return view;
}

// The innermost element whose whole text is `text`, even when spread over child elements.
const wholeText = (text: string) => (_: string, el: Element | null) =>
  el?.textContent === text && ![...el.children].some((child) => child.textContent === text);

afterEach(() => window.history.pushState(null, '', '/'));

// A lazy page's first import is compiled on the spot, which takes a while on a busy machine.
const FIRST_LOAD = { timeout: 5000 };

describe('AppRouter', () => {
  it.each([
    ['/cloud-pickup/g1', 'Cloud Import'],
    [
      '/cloud-pickup/g1/run',
      'No bundle data found for g1. Open this page from the cloud-pickup landing.',
    ],
  ])('%s shows its page inside the layout', async (path, shown) => {
    renderAt(path);
    const text = await screen.findByText(wholeText(shown), {}, FIRST_LOAD);
    expect(screen.getByRole('main')).toContainElement(text);
    expect(screen.getByRole('navigation')).toBeInTheDocument();
  });

  it.each([
    ['/grpc-tester', 'Loading…', 'Not connected.'],
    ['/graphql-tester', 'Loading…', 'Connect'],
    ['/docs/rest/users', 'Loading...', 'REST API Documentation — users'],
    ['/docs/soap/users', 'Loading...', 'SOAP Service Documentation — users'],
    ['/docs/graphql/users', 'Loading...', 'GraphQL Documentation — users'],
    ['/docs/grpc/users', 'Loading...', 'gRPC / Proto Documentation — users'],
    ['/docs/mcp/rls', 'Loading...', 'MCP — Connect to DB as role'],
    ['/docs/mcp/orders', 'Loading...', 'MCP Bundle Documentation — orders'],
  ])('%s loads its page on first use behind "%s"', async (path, placeholder, shown) => {
    const first = renderAt(path);
    expect(screen.getByText(placeholder, { exact: true })).toBeInTheDocument();
    expect(await screen.findByText(wholeText(shown), {}, FIRST_LOAD)).toBeInTheDocument();
    first.unmount();
    // Loaded once, shown at once afterwards.
    await settledAt(path);
    expect(screen.getByText(wholeText(shown))).toBeInTheDocument();
    expect(screen.queryByText(placeholder, { exact: true })).not.toBeInTheDocument();
  });

  it('loads the wizard behind "Loading..." on "dravin" and shows it on "dashboard"', async () => {
    const first = renderAt('/dravin?draftId=d1');
    expect(screen.getByText('Loading...', { exact: true })).toBeInTheDocument();
    expect(
      await screen.findByRole('heading', { name: 'API Dravin' }, FIRST_LOAD),
    ).toBeInTheDocument();
    expect(screen.getByRole('main')).toHaveTextContent('Select Database');
    first.unmount();
    await settledAt('/dashboard');
    expect(screen.getByRole('heading', { name: 'API Dravin' })).toBeInTheDocument();
  });

  it.each([
    ['/servers', 'Running Servers', 'No preview servers running.'],
    ['/drafts', 'Your drafts', "No drafts yet — click 'New draft' to begin."],
    ['/drafts/trash', 'Trash', 'Trash is empty.'],
    ['/history', 'Generation history', 'No generations yet'],
  ])('%s shows its page inside the layout', async (path, heading, body) => {
    await settledAt(path);
    expect(await screen.findByRole('heading', { name: heading }, FIRST_LOAD)).toBeInTheDocument();
    expect(screen.getByRole('main')).toContainElement(await screen.findByText(body));
  });

  it('shows nothing but the toaster for a path no route matches', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { container } = await settledAt('/nowhere/at/all');
    expect(screen.queryByRole('main')).not.toBeInTheDocument();
    expect(screen.queryByRole('navigation')).not.toBeInTheDocument();
    expect(container.textContent).toBe('');
  });
});
