import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { CommandClient } from '../api';
import type { DraftRecord } from './draftRecord';
import { readLaunchPreference, type LaunchMode } from './launchPreference';

/** Where the start page goes for the listed drafts and the launch preference. */
export function startPageTarget(listed: readonly DraftRecord[], mode: LaunchMode): string {
  const live = listed.filter((draft) => draft.deleted_at == null);
  if (live.length === 0) return '/dravin';
  if (mode !== 'ide') return '/drafts';
  const last = live.reduce((a, b) => (b.updated_at > a.updated_at ? b : a));
  return `/dravin?draftId=${encodeURIComponent(last.draft_id)}`;
}

/** The element of "/": opens the last draft or the drafts list, and renders nothing. */
export function IndexRedirect() {
  const navigate = useNavigate();
  useEffect(() => {
    let shown = true;
    CommandClient.drafts.list(false).then(
      (list) => {
        const drafts = Array.isArray(list) ? (list as DraftRecord[]) : [];
        if (shown) navigate(startPageTarget(drafts, readLaunchPreference()), { replace: true });
      },
      () => {
        if (shown) navigate('/dravin', { replace: true });
      },
    );
    return () => {
      shown = false;
    };
  }, [navigate]);
  return null;
}
