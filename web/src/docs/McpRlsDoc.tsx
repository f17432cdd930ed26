import { ArrowLeft } from 'lucide-react';
import { useNavigate } from 'react-router-dom';
import { Button, Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '../ui';
import { DocCard } from './pages/DocPage';

const ENGINES: [string, string, string][] = [
  ['Postgres', 'SET LOCAL ROLE', 'RESET ROLE'],
  ['MySQL 8.0+', 'SET ROLE', 'SET ROLE NONE'],
  ['SQL Server', 'EXECUTE AS USER', 'REVERT'],
  ['Oracle', 'SET ROLE', 'SET ROLE ALL'],
  ['Snowflake', 'USE ROLE', '(none — pool keeps role)'],
];

const code = (text: string) => (
  <code className="rounded bg-muted px-1 font-mono text-xs">{text}</code>
);

export default function McpRlsDoc() {
  const navigate = useNavigate();
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-5xl space-y-4 p-4">
        <Button variant="ghost" size="sm" onClick={() => navigate(-1)}>
          <ArrowLeft />
          Back
        </Button>
        <h1 className="text-xl font-semibold">MCP — Connect to DB as role</h1>
        <p className="text-muted-foreground">
          How the generated MCP bundle uses your database's row-level security policies to scope
          what an LLM session can read.
        </p>
        <DocCard title="Three roles, three responsibilities">
          <p>
            <strong>1. Connection user — </strong>
            {code('MCP_DB_USER')}: the service account the bundle authenticates as. It must hold
            GRANT &lt;db-role&gt; on every tenant role it is to switch into. Recommended: a
            non-superuser account with NOINHERIT, so that it can do nothing before SET ROLE.
          </p>
          <p>
            <strong>2. Default DB role — wizard field</strong>: baked into the generated bundle as{' '}
            {code('_DEFAULT_DB_ROLE')} in {code('safety.py')}. The bundle issues SET LOCAL ROLE to
            it before every query, inside the same transaction, so CREATE POLICY ... TO &lt;role&gt;
            rules apply.
          </p>
          <p>
            <strong>3. Runtime override — </strong>
            {code('MCP_SESSION_DB_ROLE')}: an environment variable read at query time that takes
            precedence over the generated default, so one bundle can serve several tenants when
            started several times with different values.
          </p>
        </DocCard>
        <DocCard title="Per-engine behavior">
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>Engine</TableHead>
                <TableHead>Statement</TableHead>
                <TableHead>Pool reset</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {ENGINES.map(([engine, statement, reset]) => (
                <TableRow key={engine}>
                  <TableCell>{engine}</TableCell>
                  <TableCell className="font-mono">{statement}</TableCell>
                  <TableCell className="font-mono">{reset}</TableCell>
                </TableRow>
              ))}
              <TableRow>
                <TableCell>SQLite</TableCell>
                <TableCell colSpan={2}>No-op + warning (no role concept).</TableCell>
              </TableRow>
            </TableBody>
          </Table>
        </DocCard>
        <DocCard title="Failure semantics">
          <p>
            A failing SET ROLE (the role is missing or not granted) fails the tool call with the
            engine's error. The bundle never falls back to the connection user's privileges.
          </p>
          <p>
            Every audit row carries a {code('db_role')} column, so the audit log shows the role of
            each tool call.
          </p>
        </DocCard>
        <DocCard title="Identifier rules">
          <p>
            Role names are checked against {code('^[A-Za-z_][A-Za-z0-9_]{0,62}$')} (a letter or
            underscore, then up to 62 letters, digits or underscores), both when the bundle is
            generated and at run time. An empty or blank role means that no role is set and queries
            run as {code('MCP_DB_USER')}.
          </p>
          <p>
            <strong>Oracle / Snowflake users:</strong> these engines store unquoted role names in
            upper case (tenant_a becomes TENANT_A), while the bundle quotes the role name, so type
            the role in its stored case.
          </p>
        </DocCard>
      </div>
    </div>
  );
}
