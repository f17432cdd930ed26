import { useEffect } from 'react';
import { useSearchParams } from 'react-router-dom';
import { HistoryClient } from '../api';
import { showErrorToast } from '../app/errors/showErrorToast';
import type { WizardStore } from './wizardState';

/** The tables a history record's selection names: texts, or records with `table`. */
export function tablesFromSelection(selection: unknown): string[] | null {
  try {
    const parsed: unknown = typeof selection === 'string' ? JSON.parse(selection) : selection;
    if (!Array.isArray(parsed)) return null;
    return parsed.map((e) =>
      typeof e === 'string' ? e : String((e as { table?: unknown } | null)?.table ?? ''),
    );
  } catch {
    return null;
  }
}

async function cloneFrom(store: WizardStore, generationId: string) {
  try {
    const record = await HistoryClient.get(generationId);
    store.setState({
      selectedDb: record.dbKind ?? null,
      selectedApiType: record.generatorType ?? null,
    });
    const tables = tablesFromSelection(record.tableSelections);
    if (tables) store.setState({ selectedTables: tables });
  } catch (error) {
    showErrorToast(error, 'Clone failed');
  }
}

/** `clone_from` and an imported bundle's `from_pickup` and `bundle`; returns the bundle banner. */
export function useEntryParams(store: WizardStore) {
  const [params] = useSearchParams();
  const cloneId = params.get('clone_from');
  const bundle = params.get('from_pickup') === '1' ? (params.get('bundle') ?? '') : '';

  useEffect(() => {
    if (cloneId) void cloneFrom(store, cloneId);
  }, [store, cloneId]);
  useEffect(() => {
    if (bundle) store.setState({ bundleName: bundle, bundleNameDirty: true });
  }, [store, bundle]);

  return bundle ? (
    <div className="rounded-md border border-blue-500/40 bg-blue-500/5 p-3 text-sm">
      <strong>Imported bundle &quot;{bundle}&quot;</strong> — connect your database below, then
      start the preview server from the final step.{' '}
      <em>
        For a one-step run, use the cloud-pickup landing page&apos;s &quot;Run preview&quot; button.
      </em>
    </div>
  ) : null;
}
