import { Lock } from 'lucide-react';
import { Button, Card, CardContent, CardHeader, CardTitle } from '../../ui';
import { plural, targetGroups, targetName } from './resultFormat';

export interface DeployTargetsCardProps {
  supportedTargets: readonly string[];
  incompatibleTargets: readonly string[];
  onSendToHV: () => void;
}

export function DeployTargetsCard({ supportedTargets, onSendToHV }: DeployTargetsCardProps) {
  return (
    <Card data-testid="deploy-targets">
      <CardHeader className="flex flex-row items-center justify-between space-y-0 pb-2">
        <CardTitle className="text-base">Deploy targets</CardTitle>
        <Button size="sm" onClick={onSendToHV}>
          Send to Halvorn
        </Button>
      </CardHeader>
      <CardContent className="space-y-3 text-sm">
        {targetGroups(supportedTargets).map((g) => (
          <section key={g.label} aria-label={g.label} className="space-y-1">
            <p className="text-xs text-muted-foreground">
              <span className="font-medium text-foreground">{g.label}</span>{' '}
              {plural(g.targets.length, 'target')}
              {g.locked && ' · locked'}
            </p>
            <div className="flex flex-wrap gap-1">
              {g.targets.map((t) => (
                <span
                  key={t}
                  className={`inline-flex items-center gap-1 rounded-md border px-2 py-0.5 text-xs ${g.locked ? 'text-muted-foreground opacity-60' : ''}`}
                >
                  {g.locked ? (
                    <Lock className="h-3 w-3" aria-hidden />
                  ) : (
                    <span className="h-2 w-2 rounded-full bg-green-500" />
                  )}
                  {targetName(t)}
                </span>
              ))}
            </div>
            {g.locked && (
              <p className="text-xs text-muted-foreground">
                Available in <strong>Halvorn</strong> deployments.
              </p>
            )}
          </section>
        ))}
      </CardContent>
    </Card>
  );
}
