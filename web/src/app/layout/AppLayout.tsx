import { Menu, X } from 'lucide-react';
import { lazy, Suspense, useEffect, useState } from 'react';
import { Outlet, useLocation } from 'react-router-dom';
import { CloudImportDialog } from '../../cloud/CloudImportDialog';
import { useBrowserSignIn, useSignInCallbacks } from '../../account/browserSignIn';
import {
  dismissEndNotice,
  endNoticeDismissed,
  forgetEndNotice,
} from '../../account/sessionEndNotice';
import type { SignInMode } from '../../account/SignInView';
import { FORCE_REAUTH_EVENT, useForceReauth } from '../../account/useForceReauth';
import { useSilentRefresh } from '../../account/useSilentRefresh';
import { RunningServersPill } from '../../servers/RunningServersPill';
import { Button } from '../../ui/button';
import { MountOnOpen } from '../../ui/MountOnOpen';
import { ErrorBoundary, ErrorReportDialog } from '../errors';
import { AccountMenu } from './AccountMenu';
import { AppFooter } from './AppFooter';
import { AUTH_UPDATED_EVENT, signOut, useAuthState } from './authState';
import { useDrafts } from '../../drafts/useDrafts';
import { Sidebar, useSidebarOpen } from './Sidebar';

// Shown only on request: their code loads with their first showing.
const AboutDialog = lazy(() => import('./AboutDialog'));
const SignInView = lazy(() =>
  import('../../account/SignInView').then((m) => ({ default: m.SignInView })),
);

export function AppLayout() {
  const [sidebarOpen, toggleSidebar] = useSidebarOpen();
  const [aboutOpen, setAboutOpen] = useState(false);
  // The sign-in view while it is open, with the reason it was shown for (null: none).
  const [signIn, setSignIn] = useState<{ reason: string | null; mode?: SignInMode } | null>(null);
  const [auth, setAuthState] = useAuthState();
  // A session that ended brings the sign-in view back, saying why, once: a closed notice stays
  // closed until the next sign-in. The reason is kept while the view stays open: the next
  // status snapshot no longer has it.
  const [seenReason, setSeenReason] = useState<string | null>(null);
  if (auth.reShowReason !== seenReason) {
    setSeenReason(auth.reShowReason);
    if (auth.reShowReason && !endNoticeDismissed(auth.reShowReason))
      setSignIn({ reason: auth.reShowReason });
  }
  // The browser's callbacks are taken here, for the page's whole life: one that needs the
  // user (another account, a refusal) opens the view at the browser sign-in.
  useSignInCallbacks();
  const { attention } = useBrowserSignIn();
  const [seenAttention, setSeenAttention] = useState(attention);
  if (attention !== seenAttention) {
    setSeenAttention(attention);
    setSignIn((open) => open ?? { reason: null, mode: 'browser' });
  }
  const closeSignIn = () => {
    if (signIn?.reason) dismissEndNotice(signIn.reason);
    setSignIn(null);
  };
  const { pathname } = useLocation();
  const { drafts } = useDrafts();
  const { onForceReauth, onRefreshFailure } = useForceReauth({ setAuthState });
  useSilentRefresh({ onForceReauth, onRefreshFailure });

  useEffect(() => {
    const onRequest = (event: Event) => {
      const reason = (event as CustomEvent<{ reason?: unknown } | null>).detail?.reason;
      if (typeof reason === 'string' && reason !== '') void onForceReauth(reason);
    };
    window.addEventListener(FORCE_REAUTH_EVENT, onRequest);
    return () => window.removeEventListener(FORCE_REAUTH_EVENT, onRequest);
  }, [onForceReauth]);

  // A sign-in that went through closes the sign-in view.
  useEffect(() => {
    const close = () => {
      forgetEndNotice();
      setSignIn(null);
    };
    window.addEventListener(AUTH_UPDATED_EVENT, close);
    return () => window.removeEventListener(AUTH_UPDATED_EVENT, close);
  }, []);

  return (
    <div className="flex h-svh flex-col">
      <header className="topbar-bg flex h-14 shrink-0 items-center justify-between gap-3 border-b border-sidebar-border px-3">
        <div className="flex min-w-0 items-center gap-2">
          <Button
            variant="ghost"
            size="icon"
            aria-label="Toggle sidebar"
            aria-expanded={sidebarOpen}
            className="h-8 w-8 hover:bg-sidebar-accent hover:text-sidebar-accent-foreground"
            onClick={toggleSidebar}
          >
            <Menu />
          </Button>
          <span className="hidden font-semibold text-white sm:inline">Velquor</span>
          <span className="hidden opacity-40 sm:inline">/</span>
          <span className="truncate">API Dravin</span>
        </div>
        <div className="flex items-center gap-2">
          <RunningServersPill />
          <AccountMenu
            email={auth.email}
            signedIn={auth.sessionState === 'active'}
            onAbout={() => setAboutOpen(true)}
            onSignIn={() => setSignIn({ reason: auth.reShowReason })}
            onSignOut={() => void signOut(setAuthState)}
          />
        </div>
      </header>
      <div className="flex h-[calc(100svh-3.5rem-1.5rem)] min-h-0">
        {sidebarOpen && <Sidebar drafts={drafts} />}
        <main className="min-w-0 flex-1 overflow-hidden p-3 sm:p-4">
          <ErrorBoundary resetKey={pathname}>
            <Outlet />
          </ErrorBoundary>
        </main>
      </div>
      <AppFooter />
      <MountOnOpen open={aboutOpen}>
        <AboutDialog open={aboutOpen} onOpenChange={setAboutOpen} />
      </MountOnOpen>
      <ErrorReportDialog />
      <CloudImportDialog />
      {signIn && (
        <>
          <Suspense fallback={null}>
            <SignInView reShowReason={signIn.reason} initialMode={signIn.mode} />
          </Suspense>
          <Button
            variant="ghost"
            size="icon"
            aria-label="Close sign-in"
            className="fixed right-3 top-3 z-50"
            onClick={closeSignIn}
          >
            <X />
          </Button>
        </>
      )}
    </div>
  );
}
