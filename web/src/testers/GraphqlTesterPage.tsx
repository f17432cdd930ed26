import { useRef, useState } from 'react';
import { Alert, AlertDescription, Button, Input } from '../ui';
import { graphiqlCandidates, probeGraphiqlUrl } from './probeGraphiqlUrl';

export const NO_GRAPHIQL =
  "This server doesn't expose GraphiQL externally. Paste the full GraphiQL URL (typically /graphql or /playground), or use Apollo Sandbox in a browser.";

export default function GraphqlTesterPage() {
  const [input, setInput] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [found, setFound] = useState<string | null>(null);
  const runs = useRef(0);

  const connect = async () => {
    const run = ++runs.current;
    setMessage(null);
    setFound(null);
    for (const candidate of graphiqlCandidates(input)) {
      const ok = await probeGraphiqlUrl(candidate);
      if (run !== runs.current) return;
      if (ok) {
        setFound(candidate);
        return;
      }
    }
    setMessage(NO_GRAPHIQL);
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
