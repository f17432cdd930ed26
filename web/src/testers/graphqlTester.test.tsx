import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import GraphqlTesterPage, { NO_GRAPHIQL, NO_SCHEME, nothingAnswered } from './GraphqlTesterPage';
import { graphiqlCandidates } from './probeGraphiqlUrl';

type Answer = { status: number; type: string } | 'refused';

/** A bridge whose HTTP client answers each address from a table; `hold` delays one. */
function httpBridge(answers: Record<string, Answer>, hold?: { url: string; release?: () => void }) {
  const urls: string[] = [];
  const bridge = installFakeBridge({
    'plugin:http|fetch': (args: unknown) => {
      const { url } = args as { url: string };
      urls.push(url);
      return urls.length - 1;
    },
    'plugin:http|fetch_send': async (args: unknown) => {
      const url = urls[(args as { rid: number }).rid];
      if (hold?.url === url) await new Promise<void>((resolve) => (hold.release = resolve));
      const answer = answers[url] ?? 'refused';
      if (answer === 'refused') throw 'connection refused';
      return { status: answer.status, headers: [['Content-Type', answer.type]], url, rid: 0 };
    },
    'plugin:http|fetch_cancel_body': null,
  });
  return { bridge, urls };
}

async function connect(input: string) {
  fireEvent.change(screen.getByPlaceholderText('https://api.example.com/graphql'), {
    target: { value: input },
  });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Connect' })));
}

const html = { status: 200, type: 'text/html; charset=utf-8' };
const json = { status: 200, type: 'application/json' };

describe('GraphqlTesterPage', () => {
  it.each([
    ['http://h:1', ['http://h:1', 'http://h:1/graphql', 'http://h:1/playground']],
    ['http://h:1///', ['http://h:1', 'http://h:1/graphql', 'http://h:1/playground']],
  ])('probes %j at the base, /graphql and /playground', (input, expected) => {
    expect(graphiqlCandidates(input)).toEqual(expected);
  });

  it.each([
    [{ 'http://h:1': html }, 'http://h:1', ['http://h:1']],
    [
      {
        'http://h:1': { status: 404, type: 'text/html' },
        'http://h:1/graphql': json,
        'http://h:1/playground': html,
      },
      'http://h:1/playground',
      ['http://h:1', 'http://h:1/graphql', 'http://h:1/playground'],
    ],
  ])('shows the first address that serves HTML', async (answers, shown, probed) => {
    const { urls } = httpBridge(answers);
    render(<GraphqlTesterPage />);
    await connect('http://h:1/');
    expect(screen.getByTitle('GraphiQL')).toHaveAttribute('src', shown);
    expect(urls).toEqual(probed);
  });

  it('says so when no address serves GraphiQL, and asks with Accept text/html', async () => {
    const { bridge } = httpBridge({ 'http://h:1/graphql': json });
    render(<GraphqlTesterPage />);
    await connect('http://h:1');
    expect(screen.getByText(NO_GRAPHIQL)).toBeInTheDocument();
    expect(bridge.calls[0].args).toEqual({
      url: 'http://h:1',
      method: 'GET',
      headers: [['Accept', 'text/html']],
    });
  });

  it.each([
    ['no scheme', '127.0.0.1:9/graphql', NO_SCHEME, 0],
    ['another scheme', 'ftp://h:1', NO_SCHEME, 0],
    ['nothing answering', 'http://h:9', nothingAnswered('http://h:9', 'connection refused'), 3],
  ])('says what failed for %s, not that GraphiQL is missing', async (_, input, said, probes) => {
    const { urls } = httpBridge({});
    render(<GraphqlTesterPage />);
    await connect(input);
    expect(screen.getByText(said)).toBeInTheDocument();
    expect(urls).toHaveLength(probes);
  });

  it('lets only the newest run change the page', async () => {
    const hold: { url: string; release?: () => void } = { url: 'http://slow' };
    httpBridge({ 'http://slow': html, 'http://fast': html }, hold);
    render(<GraphqlTesterPage />);
    await connect('http://slow');
    await connect('http://fast');
    expect(screen.getByTitle('GraphiQL')).toHaveAttribute('src', 'http://fast');
    await act(async () => hold.release?.());
    expect(screen.getByTitle('GraphiQL')).toHaveAttribute('src', 'http://fast');
  });
});
