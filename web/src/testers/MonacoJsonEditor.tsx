import Editor, { loader, type OnMount } from '@monaco-editor/react';
import * as monaco from 'monaco-editor/editor/editor.api';
import { jsonDefaults } from 'monaco-editor/languages/features/json/register';

// The embedded copy of the editor, never one from a network.
loader.config({ monaco });

interface WorkerEnvironment {
  getWorkerUrl?: (moduleId: string, label: string) => string | undefined;
  getWorker?: (moduleId: string, label: string) => Worker | undefined;
}

// The library wraps a worker URL in a blob: bootstrap, which the page's policy refuses: start
// the page's worker scripts (the table of the inline start-up script) from the app's own
// origin instead, whatever the route.
const environment = (window as unknown as { MonacoEnvironment?: WorkerEnvironment })
  .MonacoEnvironment;
if (environment?.getWorkerUrl && !environment.getWorker) {
  const workerUrl = environment.getWorkerUrl;
  environment.getWorker = (moduleId, label) => {
    const url = workerUrl(moduleId, label);
    return url ? new Worker(new URL(url, `${location.origin}/`), { name: label }) : undefined;
  };
}

export interface MonacoJsonEditorProps {
  value: string;
  onChange?: (text: string) => void;
  height?: number | string;
  schema?: unknown;
  readOnly?: boolean;
}

export default function MonacoJsonEditor({
  value,
  onChange,
  height = 240,
  schema,
  readOnly = false,
}: MonacoJsonEditorProps) {
  const onMount: OnMount = (editor) => {
    if (schema) {
      jsonDefaults.setDiagnosticsOptions({
        validate: true,
        allowComments: false,
        schemas: [{ uri: 'inmemory://request-schema.json', fileMatch: ['*'], schema }],
      });
    }
    editor.updateOptions({ minimap: { enabled: false }, fontSize: 13 });
  };
  return (
    <Editor
      language="json"
      value={value}
      height={height}
      onChange={(text) => onChange?.(text ?? '')}
      onMount={onMount}
      options={{ readOnly, scrollBeyondLastLine: false, wordWrap: 'on' }}
    />
  );
}
