import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../../ui/button';

const FALLBACK_MESSAGE = 'An unexpected error occurred. If it persists, contact support.';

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

function messageOf(error: unknown): string {
  const message =
    typeof error === 'object' && error !== null
      ? (error as { message?: unknown }).message
      : undefined;
  return (typeof message === 'string' && message.trim()) || FALLBACK_MESSAGE;
}

/** Catches render failures of the subtree and offers to render it again. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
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
          the app and contact support with the message above.
        </p>
        <Button onClick={this.reset}>Try again</Button>
      </div>
    );
  }
}
