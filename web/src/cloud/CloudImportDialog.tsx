import { lazy, useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { toast } from '../ui/toast';
import { CommandClient, invoke, listen } from '../api';
import { showErrorToast } from '../app/errors';
import { MountOnOpen } from '../ui/MountOnOpen';
import type { DbHint } from './dbHintToConfig';

const CloudImportConfirm = lazy(() => import('./CloudImportConfirm'));

export interface ConfirmRunPayload {
  generation_id: string;
  api_type: string;
  download_url: string;
  db_hint?: DbHint;
}

// A refusal stays until it is read: it is the only sign that a link arrived at all.
const REFUSAL_MS = 20000;

/** Tells that the shell refused a "run" link for its download address, naming the host. */
export function showRunRefusal(refusal: unknown): void {
  const { host, reason } = (refusal ?? {}) as { host?: unknown; reason?: unknown };
  const why =
    typeof reason === 'string' && reason !== '' ? reason : 'Its download address is refused.';
  const from = typeof host === 'string' && host !== '' ? ` from ${host}` : '';
  console.warn(`refused a cloud-import link${from}: ${why}`);
  toast.error(`Refused a cloud-import link${from}`, {
    description: `${why} Nothing was downloaded. Start the import again from the Velquor cloud console.`,
    duration: REFUSAL_MS,
  });
}

/** Asks before a "run" link downloads a cloud bundle onto this computer, then imports it. */
export function CloudImportDialog() {
  const navigate = useNavigate();
  const [payload, setPayload] = useState<ConfirmRunPayload | null>(null);
  const busy = useRef(false);
  const mounted = useRef(true);

  const offer = useCallback((next: ConfirmRunPayload) => {
    if (busy.current) {
      toast.warning('Ignored a cloud-import link', {
        description: 'Another import is already in progress. Open the link again once it finishes.',
      });
      return;
    }
    busy.current = true;
    setPayload(next);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const stops: (() => void)[] = [];
    // What the shell parks for the page (a run link, a refusal) is taken at each event, and
    // once listening is set up, so one that came with the program's start is not lost.
    const takeOnEvent = (event: string, command: string, use: (parked: unknown) => void) => {
      const take = () =>
        invoke(command).then(
          (parked) => {
            if (mounted.current && parked) use(parked);
          },
          (error: unknown) => console.error(`${command} failed:`, error),
        );
      listen(event, () => void take())
        .then(
          (stop) => {
            if (mounted.current) stops.push(stop);
            else stop();
          },
          (error: unknown) => console.error(`${event} listen failed:`, error),
        )
        .then(take);
    };
    takeOnEvent('deep-link-confirm-run', 'deep_link_consume_pending', (pending) =>
      offer(pending as ConfirmRunPayload),
    );
    takeOnEvent('deep-link-run-refused', 'deep_link_consume_refusal', showRunRefusal);
    return () => {
      mounted.current = false;
      for (const stop of stops) stop();
    };
  }, [offer]);

  const cancel = () => {
    setPayload(null);
    busy.current = false;
  };

  const startImport = async (link: ConfirmRunPayload) => {
    setPayload(null);
    const loading = toast.loading('Importing API from the cloud…');
    try {
      const result = (await CommandClient.gen.pickup(
        link.download_url,
        link.generation_id,
        link.api_type,
      )) as Record<string, unknown>;
      if (mounted.current)
        navigate(`/cloud-pickup/${String(result.generation_id)}`, {
          state: { ...result, db_hint: link.db_hint },
        });
    } catch (error) {
      console.error('cloud import (gen.pickup) failed:', error);
      if (mounted.current) showErrorToast(error, 'Cloud import failed');
    } finally {
      toast.dismiss(loading);
      busy.current = false;
    }
  };

  return (
    <MountOnOpen open={payload !== null}>
      <CloudImportConfirm payload={payload} onCancel={cancel} onImport={startImport} />
    </MountOnOpen>
  );
}
