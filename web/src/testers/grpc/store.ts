import { createStore, type StoreApi } from 'zustand/vanilla';
import { messageOf } from '../../lib/errorText';

export type MethodKind = 'unary' | 'server' | 'client' | 'bidi';

export interface GrpcMethod {
  name: string;
  client_streaming: boolean;
  server_streaming: boolean;
}

export interface GrpcService {
  name: string;
  methods: GrpcMethod[];
}

export interface MetadataRow {
  key: string;
  value: string;
  /** a saved credential: its key was kept, its value was not */
  value_not_kept?: boolean;
}

export interface TlsSettings {
  enabled: boolean;
  ca_cert_path?: string;
  client_cert_path?: string;
  client_key_path?: string;
}

export interface OutcomeFrame {
  index: number;
  payload: unknown;
}

export interface CallOutcome {
  status: string;
  error?: string;
  duration_ms: number;
  frames: OutcomeFrame[];
  /** A stream's frames dropped before the kept ones. */
  truncated?: number;
}

export interface TestCompletion {
  status: 'success' | 'error';
  apiType: 'grpc' | 'mcp';
  durationMs?: number;
  endpoint?: string;
}

interface Fields {
  targetUrl: string;
  connectionId: string | null;
  connecting: boolean;
  connectError: string | null;
  services: GrpcService[];
  selectedMethod: string | null;
  requestJson: string;
  requestSchema: unknown;
  metadata: MetadataRow[];
  deadlineMs: number;
  tls: TlsSettings;
  lastOutcome: CallOutcome | null;
  invoking: boolean;
}

type Setters = {
  [K in keyof Fields as `set${Capitalize<K & string>}`]: (value: Fields[K]) => void;
};

export type GrpcTesterState = Fields & Setters;
export type GrpcTesterStore = StoreApi<GrpcTesterState>;

export const DEFAULT_DEADLINE_MS = 5000;

const initial = (): Fields => ({
  targetUrl: '',
  connectionId: null,
  connecting: false,
  connectError: null,
  services: [],
  selectedMethod: null,
  requestJson: '{}',
  requestSchema: null,
  metadata: [],
  deadlineMs: DEFAULT_DEADLINE_MS,
  tls: { enabled: false },
  lastOutcome: null,
  invoking: false,
});

/** One store per tester, so two testers never share state. */
export function createGrpcTesterStore(): GrpcTesterStore {
  return createStore<GrpcTesterState>()((set) => {
    const fields = initial();
    const setters = Object.fromEntries(
      Object.keys(fields).map((key) => [
        `set${key[0].toUpperCase()}${key.slice(1)}`,
        (value: unknown) => set({ [key]: value } as Partial<Fields>),
      ]),
    ) as Setters;
    return { ...fields, ...setters };
  });
}

export function methodKind(method: GrpcMethod): MethodKind {
  if (method.client_streaming && method.server_streaming) return 'bidi';
  if (method.server_streaming) return 'server';
  if (method.client_streaming) return 'client';
  return 'unary';
}

/** The method of a full name ("package.Service.Method") among the listed services. */
export function findMethod(services: GrpcService[], fullName: string | null): GrpcMethod | null {
  if (!fullName) return null;
  for (const service of services) {
    for (const method of service.methods) {
      if (`${service.name}.${method.name}` === fullName) return method;
    }
  }
  return null;
}

/** A deadline input's text as the store keeps it: 5000 for 0 or anything not a number. */
export function deadlineFromInput(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? DEFAULT_DEADLINE_MS : n;
}

export const metadataPairs = (rows: MetadataRow[]): [string, string][] =>
  rows.map((row) => [row.key, row.value]);

/** A request as the editor shows it: text unchanged, anything else as indented JSON. */
export const requestText = (request: unknown): string =>
  typeof request === 'string' ? request : JSON.stringify(request, null, 2);

/** A failure in words: a coded one as the catalogue's title, reason and hint. */
export const errorMessage = (error: unknown): string => messageOf(error);
