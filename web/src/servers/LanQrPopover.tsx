import { QrCode } from 'lucide-react';
import { useState } from 'react';
import { invoke } from '../api';
import { Button, Popover, PopoverContent, PopoverTrigger } from '../ui';

export function LanQrPopover({ url }: { url: string }) {
  const [qr, setQr] = useState<{ url: string; svg: string }>();
  const svg = qr?.url === url ? qr.svg : undefined;

  const onOpenChange = (open: boolean) => {
    if (!open || svg !== undefined) return;
    invoke('qr_svg', { url }).then(
      (answer) => setQr({ url, svg: String(answer) }),
      (error: unknown) => console.error('qr_svg failed', error),
    );
  };

  return (
    <Popover onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon" className="h-7 w-7" aria-label="Scan QR">
          <QrCode />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-64 space-y-2">
        <p className="break-all font-mono text-xs text-muted-foreground">{url}</p>
        {svg === undefined ? (
          <p className="py-6 text-center text-xs text-muted-foreground">Rendering…</p>
        ) : (
          // The SVG is the shell's own rendering of the URL, never text from a server.
          <div
            className="[&>svg]:h-auto [&>svg]:w-full"
            dangerouslySetInnerHTML={{ __html: svg }}
          />
        )}
      </PopoverContent>
    </Popover>
  );
}
