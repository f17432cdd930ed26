import { Component, type ErrorInfo, type ReactNode } from 'react';
import { ApiError } from '../../api/errors';
import { codedError, errorText } from '../../lib/errorText';
import { Button } from '../../ui/button';
import { openErrorReport } from './ErrorReportDialog';

const FALLBACK_MESSAGE = 'An unexpected error occurred. If it persists, contact support.';
export const FAULT_MESSAGE = 'This screen stopped because of a fault in the app.';

interface Props {
  children?: ReactNode;
  fallback?: ReactNode;
  /** A change of this value clears a caught error (the layout passes the path). */
  resetKey?: unknown;
}
interface State {
  hasError: boolean;
  error: unknown;
}

// A fault of the page's own code says things like "n.map is not a function. (In 'n.map(…": that
// goes into the report, and the screen says it in words.
function messageOf(error: unknown): string {
  if (codedError(error)) return errorText(error);
  return error instanceof Error ? FAULT_MESSAGE : FALLBACK_MESSAGE;
}

/** The caught error as a report: its own text and where it was thrown. */
function reportOf(error: unknown, componentStack: string | undefined): ApiError {
  const coded = codedError(error);
  if (coded) return coded;
  const raw = error instanceof Error ? error.message : String(error);
  return new ApiError('internal', {
    context: { rawError: raw },
    stack: error instanceof Error ? error.stack : undefined,
    component_stack: componentStack,
  });
}

/** Catches render failures of the subtree and offers to render it again. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error };
  }

  private componentStack: string | undefined;

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    this.componentStack = info.componentStack ?? undefined;
    console.error('ErrorBoundary caught:', error, info.componentStack);
  }

  componentDidUpdate(previous: Props, before: State): void {
    // Only an error already on screen is cleared: one raised by this very update stays.
    if (before.hasError && this.state.hasError && previous.resetKey !== this.props.resetKey) {
      this.reset();
    }
  }

  private reset = () => this.setState({ hasError: false, error: null });

  render() {
    if (!this.state.hasError) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    return (
      <div className="flex min-h-[400px] flex-col items-center justify-center gap-3 p-6 text-center">
        <h2 className="text-lg font-semibold text-destructive">Something went wrong</h2>
        <p className="max-w-xl text-sm">{messageOf(this.state.error)}</p>
        <p className="max-w-xl text-sm text-muted-foreground">
          Try again, or go back a step and re-open this screen. If the problem continues, restart
          the app and contact support with a saved report.
        </p>
        <div className="flex gap-2">
          <Button onClick={this.reset}>Try again</Button>
          <Button
            variant="outline"
            onClick={() => openErrorReport(reportOf(this.state.error, this.componentStack))}
          >
            Save a report…
          </Button>
        </div>
      </div>
    );
  }
}
