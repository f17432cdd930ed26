import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import {
  addCase,
  addRecentCall,
  exportCases,
  importCases,
  importSummary,
  listCases,
  listRecentCalls,
  type SavedCase,
} from './db';
import { FrameBuffer } from './FrameBuffer';
import GrpcTester from './GrpcTester';
import { groupByFolder } from './HistoryPanel';
import { entryWindow, LiveFrames } from './LiveFrames';
import { frameHeight, ResponsePane } from './ResponsePane';
import { selectMethod } from './connection';
import { createGrpcTesterStore, deadlineFromInput, methodKind } from './store';
import { validateRequest } from './validateRequest';
import { expectErrorInWords } from '../../test/errorWords';

// The editor needs a real browser; a text area stands in for it here.
vi.mock('../MonacoJsonEditor', () => ({
  default: ({ value, onChange }: { value: string; onChange?: (t: string) => void }) => (
    <textarea aria-label="request" value={value} onChange={(e) => onChange?.(e.target.value)} />
  ),
}));

const SERVICES = [
  {
    name: 'shop.v1.ItemsService',
    methods: [
      { name: 'GetById', client_streaming: false, server_streaming: false },
      { name: 'Watch', client_streaming: false, server_streaming: true },
      { name: 'Upload', client_streaming: true, server_streaming: false },
    ],
  },
];
const SCHEMA = {
  type: 'object',
  properties: { id: { type: 'string' } },
  additionalProperties: false,
};

const good = (name: string, extra: object = {}) => ({
  schema_version: 1,
  name,
  target_url: 'h:1',
  tls_enabled: false,
  method: 'a.B.C',
  request_json: { id: 1 },
  metadata: [{ key: 'x-tag', value: 'v' }],
  deadline_ms: 5000,
  created_at: 1,
  updated_at: 1,
  ...extra,
});
const file = (cases: unknown[]) => JSON.stringify({ export_version: 1, cases });

// Every test starts without saved cases and recent calls (through a second handle on the
// same database, as another tester of the page would hold one).
async function clearDb() {
  const d = new Dexie('velquor-grpc-tester');
  d.version(1).stores({
    savedCases: '++id, name, folder, target_url, method, created_at',
    recentCalls: '++id, target_url, method, invoked_at',
  });
  await Promise.all([d.table('savedCases').clear(), d.table('recentCalls').clear()]);
  d.close();
}

describe('pure parts', () => {
  it.each([
    [false, false, 'unary'],
    [false, true, 'server'],
    [true, false, 'client'],
    [true, true, 'bidi'],
  ])('client %s, server %s is %s', (client_streaming, server_streaming, kind) => {
    expect(methodKind({ name: 'm', client_streaming, server_streaming })).toBe(kind);
  });

  it.each([
    ['', 5000],
    ['0', 5000],
    ['abc', 5000],
    ['50', 50],
    ['700000', 700000],
  ])('deadline input %j stores %d', (text, stored) => {
    expect(deadlineFromInput(text)).toBe(stored);
  });

  it.each([
    [{}, 120],
    [{ text: 'x'.repeat(300) }, 155.5],
    [{ text: 'x'.repeat(900) }, 240],
  ])('response frame height of %j', (payload, height) => {
    expect(frameHeight(payload)).toBe(height);
  });

  it('validates the request text, then the schema', () => {
    expect(validateRequest('{"id": "1"}', SCHEMA)).toEqual({ ok: true, value: { id: '1' } });
    const parse = validateRequest('{nope', SCHEMA);
    expect(parse.ok === false && parse.message).toMatch(/^JSON parse error: /);
    const schema = validateRequest('{"id": 1, "x": 2}', SCHEMA);
    expect(schema.ok === false && schema.message).toBe(
      'data must NOT have additional properties, data/id must be string',
    );
    expect(validateRequest('{"anything": 1}', null).ok).toBe(true);
  });

  it('groups saved cases by folder in the order of their newest case', () => {
    const c = (name: string, folder?: string) => ({ name, folder }) as SavedCase;
    const groups = groupByFolder([c('a', 'f2'), c('b'), c('c', 'f2'), c('d', 'f1')]);
    expect(groups.map(([f, cs]) => [f, cs.map((x) => x.name)])).toEqual([
      ['f2', ['a', 'c']],
      ['(no folder)', ['b']],
      ['f1', ['d']],
    ]);
  });
});

describe('FrameBuffer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => setTimeout(cb, 16));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  });
  // In the reverse order of the set-up: unstubbed after the real timers, the animation frames
  // would go back to the fake clock's, and stop for the rest of the file.
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('shows items once per animation frame and keeps the newest 1000', () => {
    const buffer = new FrameBuffer<number>();
    const seen: [number[], number][] = [];
    buffer.subscribe((items, truncated) => seen.push([items, truncated]));
    for (let i = 0; i < 1500; i++) buffer.push(i);
    expect(seen).toHaveLength(1); // only the immediate call of subscribe
    vi.advanceTimersByTime(16);
    expect(seen).toHaveLength(2);
    const [items, truncated] = seen[1];
    expect([items.length, items[0], items.at(-1), truncated]).toEqual([1000, 500, 1499, 500]);
    buffer.dispose();
    buffer.push(1);
    vi.advanceTimersByTime(16);
    expect(seen).toHaveLength(2);
  });
});

describe('the live frames list', () => {
  // Entries are 24 px high; an opened one adds 160 px; eight more are kept either side.
  it.each([
    ['the top of 1000', 1000, [], 0, 256, [0, 19]],
    ['the middle', 1000, [], 2400, 256, [92, 119]],
    ['the middle below an opened entry', 1000, [0], 2400, 256, [85, 113]],
    ['the end', 1000, [], 23744, 256, [981, 1000]],
    ['an empty list', 0, [], 0, 256, [0, 0]],
  ])('in view at %s', (_, count, open, top, height, expected) => {
    expect(entryWindow(count, open, top, height)).toEqual(expected);
  });

  it('holds only the entries in view, titled by their place in the stream, an opened frame staying open as it moves', () => {
    const items = (from: number) =>
      Array.from({ length: 1000 }, (_, i) => ({ response_json: { seq: from + i } }));
    const { container, rerender } = render(<LiveFrames items={items(0)} first={0} />);
    const titles = () => [...container.querySelectorAll('summary')].map((s) => s.textContent);
    expect(titles()).toHaveLength(19);
    expect([titles()[0], titles().at(-1)]).toEqual(['Frame 0', 'Frame 18']);

    const third = container.querySelectorAll('details')[3];
    third.open = true;
    fireEvent(third, new Event('toggle'));
    // Two frames dropped at the front: the opened one (the stream's fourth) is now at position 1.
    rerender(<LiveFrames items={items(2)} first={2} />);
    const opened = container.querySelectorAll('details[open]');
    expect(opened).toHaveLength(1);
    expect(opened[0].querySelector('summary')?.textContent).toBe('Frame 3');
    expect(titles()[0]).toBe('Frame 2');
    expect(JSON.parse(opened[0].querySelector('pre')?.textContent ?? '')).toEqual({ seq: 3 });
  });
});

describe('the response pane', () => {
  // Fake timers run animation frames every 16 ms.
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('mounts a long outcome a batch per animation frame, and a new one from the start', () => {
    const store = createGrpcTesterStore();
    const outcome = (length: number) => ({
      status: 'OK',
      duration_ms: 1,
      frames: Array.from({ length }, (_, index) => ({ index, payload: { index } })),
    });
    store.getState().setLastOutcome(outcome(120));
    const { container, unmount } = render(<ResponsePane store={store} />);
    const shown = () => container.querySelectorAll('details').length;
    const counts = [shown()];
    for (let i = 0; i < 3; i++) {
      act(() => vi.advanceTimersByTime(16));
      counts.push(shown());
    }
    expect(counts).toEqual([50, 100, 120, 120]);
    expect(screen.getByText('Frame 119')).toBeInTheDocument();
    act(() => store.getState().setLastOutcome(outcome(70)));
    expect(shown()).toBe(50);
    unmount();
  });
});

describe('saved cases and recent calls', () => {
  beforeEach(clearDb);

  it('keeps the newest 50 recent calls', async () => {
    for (let i = 1; i <= 51; i++) {
      await addRecentCall({
        schema_version: 1,
        target_url: 't',
        method: `m${i}`,
        request_json: {},
        outcome_status: 'OK',
        duration_ms: 1,
        invoked_at: i,
      });
    }
    const calls = await listRecentCalls();
    expect(calls).toHaveLength(50);
    expect([calls[0].method, calls.at(-1)!.method]).toEqual(['m51', 'm2']);
  });

  it('imports the cases it can load once, names what it refused, and refuses other files', async () => {
    const result = await importCases(
      file([
        good('one'),
        good('bad meta', { metadata: 'x' }),
        { ...good(''), name: 7 },
        good('future', { schema_version: 2 }),
        'not a case',
        good('one'), // the same case again
        good('two', { deadline_ms: -1 }),
        good('three', { folder: 'f', note: 'dropped' }),
      ]),
      1000,
    );
    expect(result).toEqual({
      added: 2,
      duplicates: 1,
      refused: [
        {
          position: 2,
          name: 'bad meta',
          problem: 'its metadata is not a list of key and value texts',
        },
        { position: 3, problem: 'it has no name' },
        { position: 4, name: 'future', problem: 'its schema_version 2, not 1' },
        { position: 5, problem: 'it is not an object' },
        { position: 7, name: 'two', problem: 'its deadline_ms is not a positive number' },
      ],
    });
    expect(importSummary(result)).toBe(
      'Imported 2 case(s). Skipped 1 already saved. Refused 5: case 2 (“bad meta”): its metadata is not a list of key and value texts; case 3: it has no name; case 4 (“future”): its schema_version 2, not 1; case 5: it is not an object; case 7 (“two”): its deadline_ms is not a positive number.',
    );
    const text = await exportCases(2000);
    const exported = JSON.parse(text);
    expect(exported).toMatchObject({ export_version: 1, exported_at: 2000 });
    expect(exported.cases.map((c: SavedCase) => [c.name, c.created_at])).toEqual([
      ['three', 1000],
      ['one', 1000],
    ]);
    expect(exported.cases[0]).not.toHaveProperty('note');
    expect(exported.cases[0]).not.toHaveProperty('id');
    // an export imported again adds nothing
    expect(await importCases(text, 3000)).toEqual({ added: 0, duplicates: 2, refused: [] });

    await expect(importCases('{"export_version": 2, "cases": []}')).rejects.toThrow(
      'unknown export version: 2',
    );
    await expect(importCases('{"export_version": 1}')).rejects.toThrow(
      'export missing cases array',
    );
  });

  it('keeps the key of a credential but never its value, also in an export', async () => {
    const jwt = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln';
    const rows = [
      { key: 'Authorization', value: 'Basic dTpw' },
      { key: 'x-token', value: 'Bearer abc.def' },
      { key: 'x-id', value: jwt },
      { key: 'x-tag', value: 'plain' },
    ];
    await importCases(file([good('creds', { metadata: rows })]));
    // a row stored before credentials were left out is not exported either
    await addCase({ ...good('older'), metadata: rows } as SavedCase);
    const stored = (await listCases()).find((c) => c.name === 'creds');
    expect(stored?.metadata).toEqual([
      { key: 'Authorization', value: '', value_not_kept: true },
      { key: 'x-token', value: '', value_not_kept: true },
      { key: 'x-id', value: '', value_not_kept: true },
      { key: 'x-tag', value: 'plain' },
    ]);
    const text = await exportCases();
    for (const secret of ['dTpw', 'abc.def', jwt]) expect(text).not.toContain(secret);
    expect(text).toContain('plain');
  });
});

describe('GrpcTester', () => {
  beforeEach(clearDb);
  afterEach(() => vi.unstubAllGlobals());

  const connectedBridge = (extra: Record<string, unknown> = {}) =>
    installFakeBridge({
      grpc_connect: { connection_id: 'c1' },
      grpc_list_methods: { services: SERVICES },
      grpc_describe_method: { request_schema: SCHEMA },
      ...extra,
    });

  // Stream ids no other test uses: a stream view left over from an earlier test cannot take
  // this test's events.
  let streams = 0;
  const streamIds = () => {
    const ids: string[] = [];
    return {
      reply: () => {
        ids.push(`sub-${++streams}`);
        return ids.at(-1);
      },
      opened: async (bridge: ReturnType<typeof installFakeBridge>) => {
        await waitFor(() => expect(ids.length).toBeGreaterThan(0));
        const id = ids.at(-1)!;
        await waitFor(() => expect(bridge.listenerCount(`sub:${id}:end`)).toBe(1));
        return id;
      },
    };
  };

  // A stream view that has ended hands its outcome to the response pane and goes; until it has
  // gone, for a render or two, the outcome shows in both.
  const settledOutcome = () =>
    waitFor(() => {
      expect(document.querySelector('.streaming-invoker')).toBeNull();
      return document.querySelector<HTMLElement>('.response-pane')!;
    });

  async function connectAndPick(method: RegExp) {
    render(<GrpcTester mode="embedded" targetUrl="127.0.0.1:50051" />);
    fireEvent.click(await screen.findByRole('button', { name: method }));
    await screen.findByLabelText('request');
  }

  // Connects, picks Watch and invokes it: the bridge, the open stream's id and the ids to follow.
  async function openWatch(extra: Record<string, unknown> = {}) {
    const subs = streamIds();
    const bridge = connectedBridge({ grpc_describe_method: {}, ...extra, stream_open: subs.reply });
    await connectAndPick(/^Watch/);
    fireEvent.click(screen.getByRole('button', { name: 'Invoke (server stream)' }));
    return { bridge, id: await subs.opened(bridge), subs };
  }

  it('runs one connect for two quick presses, stays connected when listing fails, and says what that means', async () => {
    const bridge = installFakeBridge({
      grpc_connect: { connection_id: 'c1' },
      grpc_list_methods: () => {
        throw '{"code":"grpc.unreachable","reason":"no gRPC server answered at 127.0.0.1:9 within 3 s"}';
      },
    });
    render(<GrpcTester mode="standalone" />);
    expect(screen.getByText('Not connected.')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('host:port (e.g. 127.0.0.1:50051)'), {
      target: { value: '127.0.0.1:9' },
    });
    const connect = screen.getByRole('button', { name: 'Connect' });
    fireEvent.click(connect);
    fireEvent.click(connect);
    expectErrorInWords(
      (await screen.findByText(/Can't reach the gRPC server/)).textContent,
      'grpc.unreachable',
      'No gRPC server answered at 127.0.0.1:9 within 3 s.',
    );
    expect(screen.getByText('No services found.')).toBeInTheDocument();
    expect(screen.getByText('connected')).toBeInTheDocument();
    expect(bridge.calls.filter((c) => c.cmd === 'grpc_connect')).toEqual([
      { cmd: 'grpc_connect', args: { targetUrl: '127.0.0.1:9', tls: false } },
    ]);
    // what the empty connection means, until Disconnect takes the error away with it
    expect(screen.getByText(/methods from its reflection service/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    await screen.findByText('Not connected.');
    expect(screen.queryByText(/Can't reach the gRPC server/)).toBeNull();
  });

  it('validates, invokes a unary method with every metadata row, and records the call', async () => {
    const done = vi.fn();
    const bridge = connectedBridge({
      grpc_invoke_unary: { status: 'NOT_FOUND', error: 'no such item' },
    });
    render(<GrpcTester mode="embedded" targetUrl="127.0.0.1:50051" onTestCompleted={done} />);
    fireEvent.click(await screen.findByRole('button', { name: 'GetById' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Add header' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Add header' }));
    fireEvent.change(screen.getAllByPlaceholderText('key')[0], { target: { value: 'auth' } });
    fireEvent.change(screen.getAllByPlaceholderText('value')[0], { target: { value: 't0k' } });
    const request = await screen.findByLabelText('request');
    await waitFor(() =>
      expect(bridge.calls.some((c) => c.cmd === 'grpc_describe_method')).toBe(true),
    );

    fireEvent.change(request, { target: { value: '{"id": 5}' } });
    fireEvent.click(screen.getByRole('button', { name: 'Invoke' }));
    expect(await screen.findByText(/must be string/)).toBeInTheDocument();
    expect(bridge.calls.some((c) => c.cmd === 'grpc_invoke_unary')).toBe(false);

    fireEvent.change(request, { target: { value: '{"id": "5"}' } });
    fireEvent.click(screen.getByRole('button', { name: 'Invoke' }));
    expect(await screen.findByText('NOT_FOUND')).toBeInTheDocument();
    expect(screen.getByText('0 frame(s)')).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.cmd === 'grpc_invoke_unary')?.args).toEqual({
      connectionId: 'c1',
      method: 'shop.v1.ItemsService.GetById',
      requestJson: { id: '5' },
      metadata: [
        ['auth', 't0k'],
        ['', ''],
      ],
      deadlineMs: 5000,
    });
    expect(done).toHaveBeenCalledWith(
      expect.objectContaining({
        status: 'success',
        apiType: 'grpc',
        endpoint: 'shop.v1.ItemsService.GetById',
      }),
    );
    await waitFor(async () =>
      expect((await listRecentCalls())[0]).toMatchObject({
        method: 'shop.v1.ItemsService.GetById',
        outcome_status: 'NOT_FOUND',
        request_json: { id: '5' },
      }),
    );
  });

  it('shows a server stream live, ends it OK, and cancels another', async () => {
    const {
      bridge,
      id: first,
      subs,
    } = await openWatch({ grpc_describe_method: { request_schema: null } });
    act(() => {
      bridge.emit(`sub:${first}`, { response_json: { seq: 0 } });
      bridge.emit(`sub:${first}`, { response_json: { seq: 1 } });
      bridge.emit(`sub:${first}:end`);
    });
    expect(await screen.findByText('2 frame(s)')).toBeInTheDocument();
    expect(screen.getByText('OK')).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.cmd === 'stream_open')?.args).toEqual({
      cmd: 'grpc.invoke_server_stream',
      payload: {
        connection_id: 'c1',
        method: 'shop.v1.ItemsService.Watch',
        request_json: {},
        metadata: [],
        deadline_ms: 5000,
      },
    });

    // the outcome can show a render before the finished stream view is gone
    const again = screen.getByRole('button', { name: 'Invoke (server stream)' });
    await waitFor(() => expect(again).toBeEnabled());
    fireEvent.click(again);
    const second = await subs.opened(bridge);
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(within(await settledOutcome()).getByText('CANCELLED')).toBeInTheDocument();
    expect(bridge.calls.filter((c) => c.cmd === 'stream_cancel')).toEqual([
      { cmd: 'stream_cancel', args: { subId: second } },
    ]);
    await waitFor(async () =>
      expect((await listRecentCalls()).slice(0, 2).map((c) => c.outcome_status)).toEqual([
        'CANCELLED',
        'OK',
      ]),
    );
  });

  const denied = {
    error: {
      code: 'grpc.permission_denied',
      details: { status: 'PERMISSION_DENIED' },
      reason: 'asked to fail with 7',
    },
  };
  const frame = (seq: number) => ({ response_json: { seq } });
  it.each([
    ['an error end', [frame(0), denied], 'PERMISSION_DENIED', 1, 'asked to fail with 7'],
    [
      'an expired deadline',
      [
        {
          error: {
            code: 'grpc.deadline_exceeded',
            details: { status: 'DEADLINE_EXCEEDED' },
            reason: 'Deadline Exceeded',
          },
        },
      ],
      'DEADLINE_EXCEEDED',
      0,
      'Deadline Exceeded',
    ],
    [
      'a lost background service',
      [frame(0), { error: { code: 'sidecar.exited', details: { reason: 'killed' } } }],
      'ERROR',
      1,
      "Lost the app's background service",
    ],
    [
      'a skipped client frame, then an OK end',
      [
        frame(0),
        {
          error: {
            code: 'grpc.invalid_argument',
            details: { skipped_frame: true },
            reason: 'client frame skipped',
          },
        },
      ],
      'OK',
      2,
      null,
    ],
    ['an error item that more items follow', [denied, frame(1)], 'OK', 2, null],
  ])('ends a stream by its final status: %s', async (_, items, status, frames, said) => {
    const { bridge, id } = await openWatch();
    act(() => {
      for (const item of items) bridge.emit(`sub:${id}`, item);
      bridge.emit(`sub:${id}:end`);
    });
    const pane = await waitFor(() => {
      const found = document.querySelector('.response-pane');
      expect(found?.textContent).toContain(`${frames} frame(s)`);
      return found!;
    });
    expect(pane.textContent?.startsWith(status)).toBe(true);
    if (said) expect(pane.textContent).toContain(said);
    else expect(pane.querySelector('.text-destructive')).toBeNull();
    await waitFor(async () =>
      expect((await listRecentCalls())[0]).toMatchObject({
        method: 'shop.v1.ItemsService.Watch',
        outcome_status: status,
      }),
    );
  });

  it("numbers a long stream's kept frames by their place and gives the total", async () => {
    const { bridge, id } = await openWatch();
    act(() => {
      for (let i = 0; i < 1005; i++) bridge.emit(`sub:${id}`, frame(i));
      bridge.emit(`sub:${id}:end`);
    });
    expect(
      await screen.findByText('1005 frame(s) (the first 5 truncated, the last 1000 kept)'),
    ).toBeInTheDocument();
    const first = document.querySelector('.response-pane details summary');
    expect(first?.textContent).toBe('Frame 5');
  });

  it('stops a stream at Disconnect for good, and records it under its own method', async () => {
    let connections = 0;
    const { bridge, id } = await openWatch({
      grpc_connect: () => ({ connection_id: `c${++connections}` }),
    });
    act(() => bridge.emit(`sub:${id}`, frame(0)));
    // another method chosen meanwhile: the stream goes on, and stays Watch's
    fireEvent.click(screen.getByRole('button', { name: 'GetById' }));
    await waitFor(() =>
      expect(document.querySelector('.streaming-invoker')?.textContent).toContain(
        '1 frames received',
      ),
    );

    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    const pane = await settledOutcome();
    expect(within(pane).getByText('CANCELLED')).toBeInTheDocument();
    expect(within(pane).getByText(/Disconnected/)).toBeInTheDocument();
    expect(bridge.calls.filter((c) => c.cmd === 'stream_cancel')).toEqual([
      { cmd: 'stream_cancel', args: { subId: id } },
    ]);
    expect(await screen.findByText('Recent (1)')).toBeInTheDocument();
    expect((await listRecentCalls())[0]).toMatchObject({
      method: 'shop.v1.ItemsService.Watch',
      outcome_status: 'CANCELLED',
      target_url: '127.0.0.1:50051',
    });

    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    fireEvent.click(await screen.findByRole('button', { name: 'GetById' }));
    fireEvent.click(screen.getByRole('button', { name: /^Watch/ }));
    await screen.findByRole('button', { name: 'Invoke (server stream)' });
    await act(() => new Promise((done) => setTimeout(done, 50)));
    expect(bridge.calls.filter((c) => c.cmd === 'stream_open')).toHaveLength(1);
    expect(screen.queryByText(/frames received/)).toBeNull();
  });

  it('sends client frames and the half-close on a client stream', async () => {
    const bridge = connectedBridge({ stream_open: 'sub-9' });
    await connectAndPick(/^Upload/);
    fireEvent.change(screen.getByLabelText('request'), { target: { value: '{"id": "1"}' } });
    fireEvent.click(screen.getByRole('button', { name: 'Invoke (client stream)' }));
    fireEvent.change(await screen.findByPlaceholderText('{"next": "value frame"}'), {
      target: { value: '{"id": "2"}' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Send frame' }));
    fireEvent.click(screen.getByRole('button', { name: 'End client stream' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'stream_end')).toBe(true));
    expect(bridge.calls.filter((c) => c.cmd.startsWith('stream_')).map((c) => c.args)).toEqual([
      expect.objectContaining({ cmd: 'grpc.invoke_client_stream' }),
      { subId: 'sub-9', payload: { id: '2' } },
      { subId: 'sub-9' },
    ]);
  });

  it('applies a request schema only to the method and connection it was asked for', async () => {
    const answers: Record<string, (schema: unknown) => void> = {};
    installFakeBridge({
      grpc_describe_method: (args: unknown) =>
        new Promise((done) => {
          const { method } = args as { method: string };
          answers[method] = (schema) => done({ request_schema: schema });
        }),
    });
    const store = createGrpcTesterStore();
    store.getState().setConnectionId('c1');
    store.getState().setRequestSchema({ title: 'an earlier method' });
    const a = selectMethod(store, 'S.A');
    expect(store.getState().requestSchema).toBeNull();
    const b = selectMethod(store, 'S.B');
    answers['S.B']({ title: 'B' });
    await b;
    answers['S.A']({ title: 'A' }); // late: B is selected by now
    await a;
    expect(store.getState().requestSchema).toEqual({ title: 'B' });
  });

  it('sends the TLS files chosen in the dialog with a TLS connect only', async () => {
    const picked = ['/home/u/my ca.pem', '/home/u/client.pem', '/home/u/client.key'];
    const bridge = installFakeBridge({
      'plugin:dialog|open': () => picked.shift(),
      grpc_connect: { connection_id: 'c1' },
      grpc_list_methods: { services: [] },
    });
    render(<GrpcTester mode="standalone" />);
    fireEvent.change(screen.getByPlaceholderText('host:port (e.g. 127.0.0.1:50051)'), {
      target: { value: 'h:1' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'TLS' }));
    fireEvent.click(await screen.findByLabelText('Use TLS'));
    for (const label of ['CA cert (optional)', 'Client cert (mTLS)', 'Client key (mTLS)']) {
      const row = screen.getByText(label).parentElement!;
      fireEvent.click(within(row).getByRole('button', { name: 'Pick file' }));
      await within(row).findByRole('button', { name: 'Change' });
    }
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Disconnect' }));

    // turned off, the files stay in the dialog but do not go with a plaintext connect
    fireEvent.click(screen.getByRole('button', { name: 'TLS ●' }));
    fireEvent.click(await screen.findByLabelText('Use TLS'));
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Connect' }));
    await screen.findByRole('button', { name: 'Disconnect' });
    expect(bridge.calls.filter((c) => c.cmd === 'grpc_connect').map((c) => c.args)).toEqual([
      {
        targetUrl: 'h:1',
        tls: true,
        caCertPath: '/home/u/my ca.pem',
        clientCertPath: '/home/u/client.pem',
        clientKeyPath: '/home/u/client.key',
      },
      { targetUrl: 'h:1', tls: false },
    ]);
  });

  it('saves a case without its credential, clears both inputs, and says where an export went', async () => {
    vi.stubGlobal(
      'URL',
      Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => {} }),
    );
    connectedBridge();
    await connectAndPick(/^GetById/);
    fireEvent.click(screen.getByRole('button', { name: '+ Add header' }));
    fireEvent.change(screen.getByPlaceholderText('key'), { target: { value: 'authorization' } });
    fireEvent.change(screen.getByPlaceholderText('value'), { target: { value: 'Bearer t0k' } });
    fireEvent.mouseDown(screen.getByRole('tab', { name: /Saved/ }));
    fireEvent.change(await screen.findByPlaceholderText('case name'), { target: { value: 'c' } });
    fireEvent.change(screen.getByPlaceholderText('folder (optional)'), { target: { value: 'f' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save current' }));
    expect(await screen.findByText('authorization: value not kept')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('case name')).toHaveValue('');
    expect(screen.getByPlaceholderText('folder (optional)')).toHaveValue('');
    expect((await listCases())[0]).toMatchObject({
      folder: 'f',
      metadata: [{ key: 'authorization', value: '', value_not_kept: true }],
    });

    fireEvent.click(screen.getByRole('button', { name: /^c/ }));
    expect(screen.getByPlaceholderText('value not kept: type it again')).toHaveValue('');
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    expect(await screen.findByRole('status')).toHaveTextContent(
      /^Exported 1 case\(s\) to your Downloads folder as grpc-tester-cases-\d+\.json\.$/,
    );
  });

  it('imports a file with bad cases through the panel without a crash, naming what it refused', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    connectedBridge();
    render(<GrpcTester mode="standalone" />);
    // stored before imports were checked: it is listed, and refused when loaded
    await addCase({ ...good('old'), metadata: {} } as unknown as SavedCase);
    fireEvent.mouseDown(screen.getByRole('tab', { name: /Saved/ }));
    const input = await screen.findByTestId('import-cases');
    // jsdom's files cannot be read as text
    const content = file([good('fine'), good('broken', { metadata: {} })]);
    const chosen = Object.assign(new File([content], 'cases.json'), { text: async () => content });
    fireEvent.change(input, { target: { files: [chosen] } });
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith(
        'Imported 1 case(s). Refused 1: case 2 (“broken”): its metadata is not a list of key and value texts.',
      ),
    );
    fireEvent.click(await screen.findByRole('button', { name: 'old' }));
    expect(alert).toHaveBeenLastCalledWith(
      "This saved case can't be loaded: its metadata is not a list of key and value texts. Delete it with ×.",
    );
    fireEvent.click(screen.getByRole('button', { name: 'fine' }));
    expect(screen.getByPlaceholderText('key')).toHaveValue('x-tag');
    alert.mockRestore();
  });

  it('saves the current case with an empty request when its text does not parse', async () => {
    connectedBridge();
    await connectAndPick(/^GetById/);
    fireEvent.change(screen.getByLabelText('request'), { target: { value: '{bad' } });
    fireEvent.mouseDown(screen.getByRole('tab', { name: /Saved/ }));
    fireEvent.change(await screen.findByPlaceholderText('case name'), { target: { value: 'c' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save current' }));
    expect(await screen.findByText('Saved (1)')).toBeInTheDocument();
    const [saved] = await listCases();
    expect(saved).toMatchObject({ name: 'c', request_json: {}, target_url: '127.0.0.1:50051' });
    expect(saved).not.toHaveProperty('folder');
  });
});
