import { Download } from 'lucide-react';
import { useMemo } from 'react';
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle } from '../ui';
import { downloadText } from '../lib/downloadText';
import { toYaml } from './toYaml';

interface OpenApiYamlDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  document: unknown;
  tableName?: string;
}

export function OpenApiYamlDialog({
  open,
  onOpenChange,
  document: doc,
  tableName,
}: OpenApiYamlDialogProps) {
  const yaml = useMemo(() => (open ? toYaml(doc) : ''), [open, doc]);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-3xl">
        <DialogHeader>
          <DialogTitle>OpenAPI YAML</DialogTitle>
        </DialogHeader>
        <pre className="max-h-[60vh] overflow-auto rounded-md bg-muted p-3 font-mono text-xs">
          {yaml}
        </pre>
        <div className="flex justify-end">
          <Button
            size="sm"
            onClick={() => downloadText(`${tableName || 'openapi'}.yaml`, yaml, 'application/yaml')}
          >
            <Download />
            Download
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
