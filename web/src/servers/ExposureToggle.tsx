import { Lock, Radio } from 'lucide-react';
import { useState } from 'react';
import { useStore } from 'zustand';
import { toast } from '../ui/toast';
import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors';
import { ServersStore } from '../app/stores/servers';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  ToggleGroup,
  ToggleGroupItem,
} from '../ui';
import { exposureStep, recordLanConsent, type ExposureMode } from './lanConsent';

interface ExposureToggleProps {
  serverKey: string;
  upstreamPort: number;
  currentMode: ExposureMode;
  /** `lanIp` is the address the server is reached at on the LAN, null when there is none. */
  onChange(mode: ExposureMode, publicPort: number, lanIp: string | null): void;
}

export function ExposureToggle({
  serverKey,
  upstreamPort,
  currentMode,
  onChange,
}: ExposureToggleProps) {
  const [asking, setAsking] = useState(false);
  // The listing says whether the API can change data; unknown counts as read-only.
  const writes = useStore(ServersStore, (s) =>
    s.servers.some((e) => e.server_key === serverKey && e.writes === true),
  );

  const apply = async (mode: ExposureMode) => {
    try {
      const answer = (await CommandClient.servers.setExposure({
        generationId: serverKey,
        upstreamPort,
        mode,
      })) as { mode: ExposureMode; public_port: number; lan_ip?: unknown };
      onChange(
        answer.mode,
        answer.public_port,
        typeof answer.lan_ip === 'string' ? answer.lan_ip : null,
      );
      toast.success(mode === 'lan' ? 'Preview exposed to LAN' : 'Preview back to local-only');
    } catch (error) {
      showErrorToast(error, 'Failed to change exposure');
    }
  };

  const pick = (value: string) => {
    const step = exposureStep(value, currentMode);
    if (step === 'ask') setAsking(true);
    else if (step !== 'none') void apply(step);
  };

  const confirm = () => {
    recordLanConsent();
    setAsking(false);
    void apply('lan');
  };

  return (
    <>
      <ToggleGroup type="single" size="sm" value={currentMode} onValueChange={pick}>
        <ToggleGroupItem value="local" aria-label="Local only" className="gap-1">
          <Lock className="h-3.5 w-3.5" />
          Local
        </ToggleGroupItem>
        <ToggleGroupItem value="lan" aria-label="Expose to LAN" className="gap-1">
          <Radio className="h-3.5 w-3.5" />
          LAN
        </ToggleGroupItem>
      </ToggleGroup>
      <Dialog open={asking} onOpenChange={setAsking}>
        <DialogContent className="max-w-md">
          <DialogHeader>
            <DialogTitle>Expose preview to your wifi?</DialogTitle>
            <DialogDescription>
              Anyone on the same network as this computer will be able to reach the API at your LAN
              IP. Use this to test from a phone or teammate's laptop. The preview returns to
              local-only when the app quits.
              {writes &&
                ' Its write endpoints become reachable too: anyone on the network can create, change and delete data through it.'}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setAsking(false)}>
              Cancel
            </Button>
            <Button onClick={confirm}>Expose to LAN</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
