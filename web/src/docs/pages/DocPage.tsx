import { ArrowLeft } from 'lucide-react';
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { OnlinePill } from '../../servers/OnlinePill';
import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from '../../ui';

/** Back within the app when there is an earlier entry of ours, else to the start. */
export function useBack() {
  const navigate = useNavigate();
  return () => {
    const idx = (window.history.state as { idx?: unknown } | null)?.idx;
    if (typeof idx === 'number' && idx > 0) navigate(-1);
    else navigate('/');
  };
}

interface DocPageProps {
  title: string;
  name: string;
  badge: string;
  badgeVariant?: 'default' | 'secondary';
  serverRunning?: boolean;
  serverPort?: number;
  children?: ReactNode;
}

export function DocPage({
  title,
  name,
  badge,
  badgeVariant = 'secondary',
  serverRunning,
  serverPort,
  children,
}: DocPageProps) {
  const back = useBack();
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-5xl space-y-4 p-4">
        <Card>
          <CardContent className="flex flex-wrap items-center gap-3 p-4">
            <Button variant="outline" size="sm" onClick={back}>
              <ArrowLeft />
              Back
            </Button>
            <h1 className="text-lg font-semibold">
              {title} <span className="font-mono">{name}</span>
            </h1>
            <Badge variant={badgeVariant}>{badge}</Badge>
            {serverRunning !== undefined && (
              <span className="ml-auto">
                <OnlinePill serverRunning={serverRunning} serverPort={serverPort} />
              </span>
            )}
          </CardContent>
        </Card>
        {children}
      </div>
    </div>
  );
}

export function DocCard({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <Card>
      <CardHeader className="p-4 pb-2">
        <CardTitle className="text-base">{title}</CardTitle>
      </CardHeader>
      <CardContent className="space-y-3 p-4 pt-0 text-sm">{children}</CardContent>
    </Card>
  );
}

export function CodeBlock({ children, className }: { children: string; className?: string }) {
  return (
    <pre
      className={`overflow-auto rounded-md bg-slate-900 p-3 font-mono text-xs text-slate-100 ${className ?? ''}`}
    >
      {children}
    </pre>
  );
}

/** A labelled example: a badge over its code. */
export function Example({ label, lines }: { label: string; lines: string[] }) {
  return (
    <div className="space-y-1">
      <Badge variant="outline">{label}</Badge>
      <CodeBlock>{lines.join('\n')}</CodeBlock>
    </div>
  );
}

export function InfoRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-3">
      <span className="w-32 shrink-0 text-muted-foreground">{label}</span>
      <span className="flex min-w-0 flex-wrap gap-1 break-all">{children}</span>
    </div>
  );
}
