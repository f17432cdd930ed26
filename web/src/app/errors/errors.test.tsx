import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { toast } from '../../ui/toast';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import { ErrorBoundary, FAULT_MESSAGE } from './ErrorBoundary';
import { ErrorReportDialog, buildErrorReport, openErrorReport } from './ErrorReportDialog';
import { showErrorToast } from './showErrorToast';
// The dialog's lazy chunk, loaded with the file: its first load on a busy machine (a module
// transform) could otherwise outlast findBy's wait.
import './ErrorReportView';

vi.mock('../../ui/toast', () => ({ toast: { error: vi.fn() } }));

const lastToast = () => {
  const calls = vi.mocked(toast.error).mock.calls;
  const [title, options] = calls[calls.length - 1] as [
    string,
    { description?: string; action?: { label: string; onClick: () => void } },
  ];
  return { title, hint: options.description, action: options.action?.label };
};

// jsdom's Blob has no text(); FileReader reads it.
const readBlob = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.readAsText(blob);
  });

const FALLBACK_HINT = 'An unexpected error occurred. If it persists, contact support.';

describe('showErrorToast', () => {
  beforeEach(() => {
    vi.mocked(toast.error).mockClear();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });

  it.each([
    [
      'a code without a row',
      new ApiError('sidecar.exited', { stderr_tail: [] }),
      undefined,
      { title: 'Something went wrong', hint: FALLBACK_HINT, action: 'Report' },
    ],
    [
      'internal with a caller title',
      new ApiError('internal', {
        context: { rawError: 'sidecar shut down before response arrived' },
      }),
      'Connection failed',
      {
        title: 'Connection failed',
        hint: `Sidecar shut down before response arrived. ${FALLBACK_HINT}`,
        action: 'Report',
      },
    ],
    [
      'internal whose raw text is a dump',
      new ApiError('internal', { context: { rawError: 'Traceback:\n  x' } }),
      'Connection failed',
      { title: 'Connection failed', hint: FALLBACK_HINT, action: 'Report' },
    ],
    [
      'internal with the default title',
      new ApiError('internal'),
      undefined,
      { title: 'Something went wrong', hint: FALLBACK_HINT, action: undefined },
    ],
    [
      'a known code ignores the caller title and tells its reason',
      new ApiError('db.unreachable', undefined, 'timeout after 5 s'),
      'Connection failed',
      {
        title: "Can't reach the database",
        hint: 'Timeout after 5 s. Check the host, port, and network access. Confirm the database accepts connections from this machine.',
        action: undefined,
      },
    ],
    [
      'a detail-hint code with a reason',
      new ApiError('gen.config_rejected', null, 'Audit needs a primary key'),
      undefined,
      {
        title: "These settings can't be generated together",
        hint: 'Audit needs a primary key',
        action: undefined,
      },
    ],
    [
      'a context hint after a blank reason',
      new ApiError('gen.config_rejected', { context: { reason: '  ', hint: ' Pick one role ' } }),
      undefined,
      {
        title: "These settings can't be generated together",
        hint: 'Pick one role',
        action: 'Report',
      },
    ],
    [
      'a field name',
      new ApiError('request.invalid', { field: 'dbRole' }),
      undefined,
      { title: 'Invalid request', hint: 'Check the “dbRole” field.', action: 'Report' },
    ],
    [
      'the last exception line of a traceback',
      new ApiError('db.invalid_config', {
        traceback:
          'Traceback (most recent call last):\n  TypeError: early\n  File "x.py"\nValueError:   port must be a number\n\n',
      }),
      undefined,
      { title: 'Missing connection details', hint: 'port must be a number', action: 'Report' },
    ],
    [
      'a detail-hint code without usable details',
      new ApiError('request.invalid', { traceback: 'KeyError: x' }),
      undefined,
      {
        title: 'Invalid request',
        hint: 'Some required fields are missing or malformed.',
        action: 'Report',
      },
    ],
    [
      'a plain error',
      new Error('disk full'),
      'Save failed',
      { title: 'Save failed', hint: 'disk full', action: undefined },
    ],
    ['null', null, undefined, { title: 'Something went wrong', hint: 'null', action: undefined }],
  ])('%s', (_, error, title, expected) => {
    showErrorToast(error, title);
    expect(lastToast()).toEqual(expected);
  });

  it('warns about a code without a row, not about internal', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    showErrorToast(new ApiError('sidecar.exited'));
    showErrorToast(new ApiError('internal'));
    expect(warn.mock.calls).toEqual([['Unknown error code from backend: sidecar.exited']]);
  });
});

describe('ErrorReportDialog', () => {
  it('Report without a mounted dialog only warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    openErrorReport(new ApiError('db.unreachable'));
    expect(warn).toHaveBeenCalledWith('No ErrorReportDialog mounted; Report click ignored', {
      code: 'db.unreachable',
    });
  });

  it('a report names the code and time and holds null details when there are none', () => {
    const now = new Date('2026-01-02T03:04:05.678Z');
    const { fileName, text } = buildErrorReport(new ApiError('db.unreachable'), now);
    expect(fileName).toBe(`error-db.unreachable-${now.getTime()}.json`);
    expect(text).toBe(
      JSON.stringify(
        {
          code: 'db.unreachable',
          timestamp: '2026-01-02T03:04:05.678Z',
          app_version: 'dev',
          details: null,
        },
        null,
        2,
      ),
    );
  });

  it('a report redacts credentials inside the details and keeps the file name plain', () => {
    const error = new ApiError('../x y', {
      stderr_tail: ['connecting to postgres://app:hunter2@db/main'],
      context: { password: 'hunter2' },
    });
    const { fileName, text } = buildErrorReport(error, new Date(0));
    expect(fileName).toBe('error-.._x_y-0.json');
    expect(text).not.toContain('hunter2');
    expect(JSON.parse(text).details.stderr_tail[0]).toBe(
      'connecting to postgres://app:[REDACTED]@db/main',
    );
  });

  it('opens from a toast action, downloads the file and closes', async () => {
    const user = userEvent.setup();
    const blobs: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return 'blob:report';
    });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push(this);
    });
    render(<ErrorReportDialog />);

    vi.mocked(toast.error).mockClear();
    showErrorToast(new ApiError('preview.crashed', { exit_code: 1 }));
    const { action } = vi.mocked(toast.error).mock.calls[0][1] as unknown as {
      action: { onClick: () => void };
    };
    act(() => action.onClick());

    expect(await screen.findByRole('dialog', { name: 'Report this error' })).toBeInTheDocument();
    expect(screen.getByText('code: preview.crashed')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Download report' }));

    expect(clicked).toHaveLength(1);
    expect(clicked[0].download).toMatch(/^error-preview\.crashed-\d+\.json$/);
    expect(clicked[0].isConnected).toBe(false);
    expect(revoke).toHaveBeenCalledWith('blob:report');
    expect(blobs[0].type).toBe('application/json');
    expect(JSON.parse(await readBlob(blobs[0]))).toMatchObject({
      code: 'preview.crashed',
      details: { exit_code: 1 },
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Cancel drops the error', async () => {
    const user = userEvent.setup();
    render(<ErrorReportDialog />);
    act(() => openErrorReport(new ApiError('db.unreachable', {})));
    await user.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ErrorBoundary', () => {
  // React rethrows render errors in development; keep jsdom from printing them as uncaught.
  const quiet = (event: ErrorEvent) => event.preventDefault();
  beforeAll(() => window.addEventListener('error', quiet));
  afterAll(() => window.removeEventListener('error', quiet));

  function Page({ broken }: { broken: boolean }) {
    if (broken) throw new Error('  page exploded  ');
    return <p>page ok</p>;
  }

  function Harness() {
    const [broken, setBroken] = useState(true);
    return (
      <>
        <button onClick={() => setBroken(false)}>fix</button>
        <ErrorBoundary>
          <Page broken={broken} />
        </ErrorBoundary>
      </>
    );
  }

  it('shows the panel in place of the children and renders them again on "Try again"', async () => {
    const user = userEvent.setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<Harness />);
    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument();
    // the fault's own text is for the report, not the screen
    expect(screen.getByText(FAULT_MESSAGE)).toBeInTheDocument();
    expect(screen.queryByText(/exploded/)).toBeNull();
    expect(error).toHaveBeenCalledWith(
      'ErrorBoundary caught:',
      expect.any(Error),
      expect.any(String),
    );

    await user.click(screen.getByRole('button', { name: 'fix' }));
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('page ok')).toBeInTheDocument();
  });

  it("saves the fault's own text and place in the report", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let saved: Blob | undefined;
    vi.stubGlobal(
      'URL',
      Object.assign(URL, {
        createObjectURL: (blob: Blob) => {
          saved = blob;
          return 'blob:report';
        },
        revokeObjectURL: () => undefined,
      }),
    );
    render(
      <>
        <Harness />
        <ErrorReportDialog />
      </>,
    );
    await user.click(screen.getByRole('button', { name: 'Save a report…' }));
    await user.click(await screen.findByRole('button', { name: 'Download report' }));
    const text = await new Promise<string>((done) => {
      const reader = new FileReader();
      reader.onload = () => done(String(reader.result));
      reader.readAsText(saved!);
    });
    const report = JSON.parse(text);
    expect(report.code).toBe('internal');
    expect(report.details.context.rawError).toBe('  page exploded  ');
    expect(report.details.component_stack).toContain('Page');
    vi.unstubAllGlobals();
  });

  it('falls back to the standard message and honours a fallback element', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Thrower = () => {
      throw 'not an error object';
    };
    const { unmount } = render(
      <ErrorBoundary>
        <Thrower />
      </ErrorBoundary>,
    );
    expect(screen.getByText(FALLBACK_HINT)).toBeInTheDocument();
    unmount();
    render(
      <ErrorBoundary fallback={<p>custom</p>}>
        <Thrower />
      </ErrorBoundary>,
    );
    expect(screen.getByText('custom')).toBeInTheDocument();
  });
});
