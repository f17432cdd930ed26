import { Button } from '../../ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../ui/dialog';
import { TermsNotice } from './TermsLink';

function builtAtText(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

export default function AboutDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const { revision, environment, builtAt } = __BUILD_INFO__;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>About Velquor API Dravin</DialogTitle>
          <DialogDescription>
            Generate REST, GraphQL, gRPC, and SOAP APIs from database schemas.
          </DialogDescription>
        </DialogHeader>
        <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-1 text-sm">
          <dt className="text-muted-foreground">Build</dt>
          <dd className="font-mono text-xs leading-5">{revision}</dd>
          <dt className="text-muted-foreground">Environment</dt>
          <dd>{environment}</dd>
          <dt className="text-muted-foreground">Built</dt>
          <dd>{builtAtText(builtAt)}</dd>
        </dl>
        <TermsNotice className="border-t pt-3 text-xs" linkClassName="text-primary" />
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Close
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
