import { toast } from '../ui/toast';
import { ApiError, CommandClient } from '../api';
import { showErrorToast } from '../app/errors/showErrorToast';
import {
  connectionParams,
  defaultSchema,
  validationFrom,
  type ConnectionValidation,
} from '../database/connection';
import type { WizardStore } from './wizardState';
import { messageOf } from '../lib/errorText';

const CLOUD_TIMEOUT =
  "The cloud service couldn't reach the database in time. Cloud connects only to publicly reachable databases; for private networks use the desktop app.";

const isCloudTimeout = (error: unknown) => {
  if (!(error instanceof ApiError)) return false;
  const details = error.details as { transient?: unknown; status?: unknown } | undefined;
  return details?.transient === true && details.status === 504;
};

// Connection tests and reconnects share this counter: only the latest may change state.
const latest = new WeakMap<WizardStore, number>();
function nextAttempt(store: WizardStore): () => boolean {
  const id = (latest.get(store) ?? 0) + 1;
  latest.set(store, id);
  return () => latest.get(store) === id;
}

async function validateAndConnect(store: WizardStore): Promise<ConnectionValidation> {
  const { selectedDb, dbConfig } = store.getState();
  const { databaseType, connectionParams: params } = connectionParams(selectedDb ?? '', dbConfig);
  const validation = validationFrom(await CommandClient.db.validate(databaseType, params));
  await CommandClient.db.connect(databaseType, params);
  return validation;
}

const schemaList = (result: unknown): string[] => {
  const list = (result as { schemas?: unknown } | null)?.schemas;
  return Array.isArray(list) ? list.map(String) : [];
};

/** The Configuration step's "Validate Connection". */
export async function testConnection(store: WizardStore): Promise<void> {
  const current = nextAttempt(store);
  store.setState({
    connectionStatus: 'testing',
    validation: null,
    insecureAck: null,
    availableSchemas: [],
    selectedSchemas: [],
    availableTables: [],
    selectedTables: [],
    selectedColumnsByTable: {},
    schemasLoading: true,
  });
  let validation: ConnectionValidation;
  try {
    validation = await validateAndConnect(store);
  } catch (error) {
    if (!current()) return;
    const timeout = isCloudTimeout(error);
    store.setState({
      validation: { error: timeout ? CLOUD_TIMEOUT : messageOf(error) },
      connectionStatus: 'error',
      schemasLoading: false,
    });
    showErrorToast(
      error,
      timeout ? 'Cloud API timed out reaching the database' : 'Connection failed',
    );
    return;
  }
  if (!current()) return;
  store.setState({ validation, connectionStatus: 'success' });
  if (validation.sslModeUsed === 'disable') {
    toast.warning(`Connected without SSL · ${validation.latencyMs}ms — server doesn't support it`);
  } else {
    toast.success(`Connected · ${validation.latencyMs}ms`);
  }
  try {
    const schemas = schemaList(await CommandClient.db.schemas());
    if (!current()) return;
    const { selectedDb, dbConfig } = store.getState();
    store.setState({
      availableSchemas: schemas,
      selectedSchemas: defaultSchema(schemas, selectedDb, dbConfig.database),
    });
  } catch (error) {
    if (!current()) return;
    store.setState({ availableSchemas: [], selectedSchemas: [] });
    showErrorToast(error, 'Schemas fetch failed');
  }
  store.setState({ schemasLoading: false });
}

/** Connects a resumed draft again with the typed password, keeping its selections. */
export async function reconnect(store: WizardStore, password: string): Promise<void> {
  store.setState((s) => ({ dbConfig: { ...s.dbConfig, password } }));
  const current = nextAttempt(store);
  store.setState({ connectionStatus: 'testing', schemasLoading: true, insecureAck: null });
  let validation: ConnectionValidation;
  try {
    validation = await validateAndConnect(store);
  } catch (error) {
    if (!current()) return;
    store.setState({
      validation: { error: messageOf(error) },
      connectionStatus: 'error',
      schemasLoading: false,
      currentStep: 1,
    });
    showErrorToast(error, 'Resume failed');
    return;
  }
  if (!current()) return;
  store.setState({ validation, connectionStatus: 'success' });
  try {
    const schemas = schemaList(await CommandClient.db.schemas());
    if (!current()) return;
    store.setState({ availableSchemas: schemas });
  } catch (error) {
    if (!current()) return;
    showErrorToast(error, 'Schemas fetch failed');
  }
  store.setState({ schemasLoading: false });
  toast.success(`Resumed · ${validation.latencyMs}ms`);
}
