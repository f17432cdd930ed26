import { toast } from '../ui/toast';
import { CommandClient, HistoryClient, type GenerationRecord } from '../api';
import { showErrorToast } from '../app/errors';
import { ServersStore } from '../app/stores/servers';
import { firstSelectedTable } from '../docs/firstSelectedTable';

async function outputExists(record: GenerationRecord): Promise<boolean> {
  if (!record.localPath) return false;
  try {
    await CommandClient.fs.listDir({ path: record.localPath });
    return true;
  } catch {
    return false;
  }
}

/** Makes the generation again, shows its page and hands back its record; null on failure. */
async function regenerate(
  record: GenerationRecord,
  showGeneration: (generationId: string) => void,
): Promise<GenerationRecord | null> {
  toast.info('Regenerating before starting…');
  try {
    const answer = (await CommandClient.history.regenerate({
      generationId: record.generationId ?? '',
    })) as { new_generation_id?: unknown } | null;
    const id = answer?.new_generation_id;
    if (typeof id !== 'string' || !id) throw new Error('the regeneration named no generation');
    const fresh = await HistoryClient.get(id);
    showGeneration(id);
    return fresh;
  } catch (error) {
    showErrorToast(error, 'Regeneration failed');
    return null;
  }
}

export const startArgs = (record: GenerationRecord) => ({
  tableName: firstSelectedTable(record.tableSelections) ?? 'resource',
  apiType: record.generatorType,
  dbConfig: {},
  generationId: record.generationId,
  ...(record.displayName ? { displayName: record.displayName } : {}),
});

// The starts under way, by generation: a regeneration's start counts for the new one too.
const starting = new Map<string, Promise<void>>();

/**
 * Starts the generation's preview server, regenerating first when its output is gone.
 * One start at a time per generation: a second press while one runs waits for the same.
 */
export function startPreview(
  record: GenerationRecord,
  showGeneration: (generationId: string) => void,
): Promise<void> {
  const id = record.generationId ?? '';
  const running = starting.get(id);
  if (running) return running;
  const run = async () => {
    const target = (await outputExists(record)) ? record : await regenerate(record, showGeneration);
    if (!target) return;
    const targetId = target.generationId ?? '';
    if (targetId !== id && !starting.has(targetId)) {
      starting.set(targetId, started);
      void started.finally(() => starting.delete(targetId));
    }
    try {
      await CommandClient.servers.start(startArgs(target));
    } catch (error) {
      showErrorToast(error, "Couldn't start the preview server");
    }
    await ServersStore.getState().refresh();
  };
  const started: Promise<void> = run().finally(() => starting.delete(id));
  starting.set(id, started);
  return started;
}
