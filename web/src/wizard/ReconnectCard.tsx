import { Button, Card, CardContent, CardHeader, CardTitle } from '../ui';
import { catalogEntry } from '../database/databaseCatalog';

export const engineLabel = (engine: string | null) =>
  catalogEntry(engine)?.name ?? (engine || 'Database');

export interface ReconnectCardProps {
  engine: string | null;
  host: string;
  port: string;
  database: string;
  username: string;
  onReconnect: () => void;
}

export function ReconnectCard(p: ReconnectCardProps) {
  return (
    <Card className="border-amber-500/50 bg-amber-500/5">
      <CardHeader className="pb-2">
        <CardTitle className="text-base">Reconnect to continue</CardTitle>
      </CardHeader>
      <CardContent className="space-y-2 text-sm">
        <p>
          {engineLabel(p.engine)}
          {p.host && (
            <>
              {' · '}
              <span className="font-mono">{p.port ? `${p.host}:${p.port}` : p.host}</span>
            </>
          )}
          {p.database && (
            <>
              {' · '}
              <span className="font-mono">{p.database}</span>
            </>
          )}
          {p.username && ` · user ${p.username}`}
        </p>
        <p className="text-muted-foreground">
          Passwords aren&apos;t saved with drafts — re-enter to fetch tables and generate.
        </p>
        <Button onClick={p.onReconnect}>Reconnect database</Button>
      </CardContent>
    </Card>
  );
}
