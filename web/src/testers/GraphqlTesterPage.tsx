import { useRef, useState } from 'react';
import { Alert, AlertDescription, Button, Input } from '../ui';
import { graphiqlCandidates, probeGraphiql } from './probeGraphiqlUrl';

export const NO_GRAPHIQL =
  "This server doesn't expose GraphiQL externally. Paste the full GraphiQL URL (typically /graphql or /playground), or use Apollo Sandbox in a browser.";
export const NO_SCHEME =
  'The address needs http:// or https:// in front, for example https://api.example.com/graphql.';
export const nothingAnswered = (base: string, failure: string) =>
  `Nothing answered at ${base} (${failure}). Check the address and port, and that the server is running.`;

export default function GraphqlTesterPage() {
  const [input, setInput] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [found, setFound] = useState<string | null>(null);
  const runs = useRef(0);

  const connect = async () => {
    const run = ++runs.current;
    setMessage(null);
    setFound(null);
    if (!/^https?:\/\//i.test(input.trim())) {
      setMessage(NO_SCHEME);
      return;
    }
    const candidates = graphiqlCandidates(input.trim());
    // a request that fails is not a page without GraphiQL: when no address answered, say why
    let failure: string | undefined;
    let answered = false;
    for (const candidate of candidates) {
      const probe = await probeGraphiql(candidate);
      if (run !== runs.current) return;
      if (probe.html) {
        setFound(candidate);
        return;
      }
      if (probe.failure === undefined) answered = true;
      else failure ??= probe.failure;
    }
    setMessage(answered || !failure ? NO_GRAPHIQL : nothingAnswered(candidates[0], failure));
  };

  return (
    <div className="graphql-tester-page flex h-full flex-col gap-3 p-4">
      <div className="flex gap-2">
        <Input
          value={input}
          onChange={(e) => setInput(e.target.value)}
          placeholder="https://api.example.com/graphql"
        />
        <Button disabled={!input} onClick={() => void connect()}>
          Connect
        </Button>
      </div>
      {message && (
        <Alert variant="destructive">
          <AlertDescription>{message}</AlertDescription>
        </Alert>
      )}
      {found && <iframe title="GraphiQL" src={found} className="w-full flex-1 border-0" />}
    </div>
  );
}
