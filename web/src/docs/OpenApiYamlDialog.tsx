import { Download } from 'lucide-react';
import { useMemo } from 'react';
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle } from '../ui';
import { toYaml } from './toYaml';

interface OpenApiYamlDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  document: unknown;
  tableName?: string;
}

function saveText(text: string, fileName: string) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/yaml' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(url);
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
          <Button size="sm" onClick={() => saveText(yaml, `${tableName || 'openapi'}.yaml`)}>
            <Download />
            Download
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
