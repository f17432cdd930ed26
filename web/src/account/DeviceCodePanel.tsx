import { useEffect, useState } from 'react';
import { CommandClient, invoke } from '../api';
import { useNow } from '../lib/useNow';
import { Button } from '../ui/button';
import { deviceCountdown, type DeviceCode } from './devicePoller';

function DeviceQr({ url }: { url: string }) {
  const [qr, setQr] = useState<{ svg?: string; failed?: boolean }>({});
  useEffect(() => {
    let live = true;
    invoke('qr_svg', { url }).then(
      (svg) => {
        if (live) setQr({ svg: String(svg) });
      },
      () => {
        if (live) setQr((held) => (held.svg ? held : { failed: true }));
      },
    );
    return () => {
      live = false;
    };
  }, [url]);
  if (qr.svg)
    return (
      // The SVG is the shell's own rendering of the URL.
      <div
        className="h-32 w-32 rounded border p-1 [&>svg]:h-full [&>svg]:w-full"
        dangerouslySetInnerHTML={{ __html: qr.svg }}
      />
    );
  if (qr.failed)
    return (
      <p className="text-xs text-muted-foreground">
        QR code unavailable — enter the code above instead.
      </p>
    );
  return <div className="h-32 w-32 animate-pulse rounded bg-muted" />;
}

export function DeviceCodePanel({ code, onCancel }: { code: DeviceCode; onCancel: () => void }) {
  const now = useNow(1000);
  const shown = code.verification_uri.replace(/^https?:\/\//, '');
  return (
    <div className="flex flex-col items-center gap-3">
      <p className="text-sm">Enter this code at:</p>
      <a
        href={code.verification_uri}
        className="text-primary hover:underline"
        onClick={(event) => {
          event.preventDefault();
          void CommandClient.openExternalUrl(code.verification_uri);
        }}
      >
        {shown}
      </a>
      <p className="font-mono text-3xl font-semibold tracking-[0.3em]">{code.user_code}</p>
      <DeviceQr url={code.verification_uri_complete} />
      <p className="text-sm text-muted-foreground">
        Waiting for authorization… ({deviceCountdown(code, now)})
      </p>
      <Button variant="ghost" onClick={onCancel}>
        Cancel
      </Button>
    </div>
  );
}
