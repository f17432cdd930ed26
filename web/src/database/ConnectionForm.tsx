import { AlertCircle, AlertTriangle, Check, Loader2, X } from 'lucide-react';
import { useState } from 'react';
import {
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Checkbox,
  Input,
  Label,
} from '../ui';
import {
  isUnencrypted,
  type ConnectionStatus,
  type ConnectionValidation,
  type DbConfig,
  type InsecureConnectionAck,
} from './connection';
import { connectionFields, hasSslSwitch } from './connectionFields';
import { engineName } from './databaseCatalog';
import { InsecureConnectionDialog } from './InsecureConnectionDialog';
import { SchemaPicker } from './SchemaPicker';

export interface ConnectionFormProps {
  selectedDb: string;
  config: DbConfig;
  onChange: (config: DbConfig) => void;
  connectionStatus: ConnectionStatus;
  onTestConnection: () => void;
  validation: ConnectionValidation | null;
  availableSchemas: readonly string[];
  schemasLoading: boolean;
  selectedSchemas: readonly string[];
  onSelectedSchemasChange: (schemas: string[]) => void;
  hideSchemaPicker?: boolean;
  insecureAck: InsecureConnectionAck | null;
  onInsecureAck?: (ack: InsecureConnectionAck) => void;
}

export const ackHost = (config: DbConfig): string =>
  [config.host, config.account, config.region].find((v) => v) ?? '';

export function ConnectionForm(props: ConnectionFormProps) {
  const { selectedDb, config, onChange, connectionStatus: status, validation } = props;
  // The validation the user closed the dialog for; a new test result re-arms it.
  const [dismissedFor, setDismissedFor] = useState<ConnectionValidation | null>(null);
  const unencrypted = status === 'success' && isUnencrypted(validation);
  const sslOn = config.useSsl !== false;
  const dialogOpen = unencrypted && !props.insecureAck && dismissedFor !== validation;

  const accept = () =>
    props.onInsecureAck?.({
      acceptedAt: Date.now(),
      host: ackHost(config),
      sslModeUsed: validation?.sslModeUsed ?? 'disable',
      reason: sslOn ? 'server_rejected' : 'user_disabled',
    });

  return (
    <Card>
      <CardHeader>
        <CardTitle>Database Configuration</CardTitle>
        <CardDescription>Enter connection details for {engineName(selectedDb)}</CardDescription>
      </CardHeader>
      <CardContent className="space-y-4">
        {selectedDb === 'snowflake' && (
          <p className="rounded-md bg-blue-500/10 p-3 text-sm text-blue-700">
            Use the <strong>Account Identifier</strong> instead of hostname. The connection URL will
            be constructed as{' '}
            <span className="font-mono">https://&lt;account&gt;.snowflakecomputing.com</span>
          </p>
        )}
        <div className="grid gap-4 sm:grid-cols-2">
          {connectionFields(selectedDb).map((field) => (
            <div key={field.key} className="space-y-1">
              <Label htmlFor={`db-${field.key}`}>
                {field.label}
                {field.optional && <span className="text-muted-foreground"> (optional)</span>}
              </Label>
              <Input
                id={`db-${field.key}`}
                name={field.key}
                type={field.secret ? 'password' : 'text'}
                placeholder={field.placeholder}
                value={config[field.key]}
                autoComplete="off"
                data-support-redact={field.secret || field.redact ? '' : undefined}
                onChange={(e) => onChange({ ...config, [field.key]: e.target.value })}
              />
              {field.help && <p className="text-xs text-muted-foreground">{field.help}</p>}
            </div>
          ))}
        </div>
        {hasSslSwitch(selectedDb) && (
          <div className="space-y-2">
            <label className="flex items-center gap-2 text-sm">
              <Checkbox
                id="db-useSsl"
                checked={sslOn}
                onCheckedChange={(on) => onChange({ ...config, useSsl: on === true })}
              />
              Use SSL <span className="text-muted-foreground">(recommended)</span>
            </label>
            <p className="text-xs text-muted-foreground">
              Encrypts the connection between this app and the database server.
            </p>
            {!sslOn && (
              <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
                <strong>Warning:</strong> Anyone with network access between you and the database
                server can read your data in plaintext, including credentials. We recommend enabling
                SSL on the server and re-checking this box.
              </p>
            )}
          </div>
        )}
        <div className="flex flex-wrap items-center gap-3 border-t pt-4">
          <Button
            variant="outline"
            onClick={props.onTestConnection}
            disabled={status === 'testing'}
          >
            {status === 'testing' ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" /> Testing...
              </>
            ) : (
              'Validate Connection'
            )}
          </Button>
          {status === 'success' && (
            <span className="flex items-center gap-1 text-sm text-green-600">
              <Check className="h-4 w-4" /> Connection successful
            </span>
          )}
          {status === 'error' && !validation?.error && (
            <span className="flex items-center gap-1 text-sm text-destructive">
              <X className="h-4 w-4" /> Connection failed — check credentials
            </span>
          )}
        </div>
        {status === 'idle' && (
          <p className="flex items-center gap-1 text-sm text-muted-foreground">
            <AlertCircle className="h-4 w-4" /> Validate your connection before proceeding
          </p>
        )}
        {status === 'success' && validation && (
          <div className="rounded-md bg-muted p-3 font-mono text-xs" data-testid="validation">
            <div>Method: {validation.method ?? '—'}</div>
            <div>
              Latency: {validation.latencyMs !== undefined ? `${validation.latencyMs} ms` : '—'}
            </div>
            {validation.serverInfo && (
              <div className="mt-2 border-t pt-2">{validation.serverInfo}</div>
            )}
          </div>
        )}
        {unencrypted && (
          <div className="space-y-1 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
            <p className="flex items-center gap-1 font-medium">
              <AlertTriangle className="h-4 w-4 text-amber-500" /> This connection is not secure
            </p>
            {props.insecureAck ? (
              <p>
                You acknowledged the unencrypted-connection risk — this is recorded with the
                generation.
              </p>
            ) : (
              <p className="flex items-center gap-2">
                Acknowledge the unencrypted-connection risk before continuing.
                <Button variant="outline" size="sm" onClick={() => setDismissedFor(null)}>
                  Review
                </Button>
              </p>
            )}
            {validation?.sslFallbackError && (
              <p>
                The database server does not support encrypted (SSL) connections, so an unencrypted
                connection was used.
              </p>
            )}
          </div>
        )}
        {status === 'error' && validation?.error && (
          <p className="flex items-center gap-1 text-sm text-destructive" role="alert">
            <X className="h-4 w-4" /> {validation.error}
          </p>
        )}
        {status === 'success' && !props.hideSchemaPicker && (
          <SchemaPicker
            available={props.availableSchemas}
            loading={props.schemasLoading}
            selected={props.selectedSchemas}
            onChange={props.onSelectedSchemasChange}
          />
        )}
      </CardContent>
      <InsecureConnectionDialog
        open={dialogOpen}
        host={ackHost(config)}
        sslOn={sslOn}
        onAccept={accept}
        onDismiss={() => setDismissedFor(validation)}
      />
    </Card>
  );
}
