import Editor, { loader, type OnMount } from '@monaco-editor/react';
import { useEffect, useState } from 'react';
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

// The JSON language's options are shared by every editor of the page: each editor's model is
// matched by its own file name, so a schema checks only the editor it was given to.
const schemas = new Map<string, unknown>();
let editors = 0;

function applySchemas() {
  jsonDefaults.setDiagnosticsOptions({
    validate: true,
    allowComments: false,
    schemas: [...schemas].map(([file, schema]) => ({
      uri: `inmemory://schema/${file}`,
      fileMatch: [file],
      schema,
    })),
  });
}

/** Gives the editor of `file` the schema (none when absent) and applies the change. */
function setEditorSchema(file: string, schema: unknown): void {
  const had = schemas.has(file);
  if (schema) schemas.set(file, schema);
  else schemas.delete(file);
  if (had || schema) applySchemas();
}

export default function MonacoJsonEditor({
  value,
  onChange,
  height = 240,
  schema,
  readOnly = false,
}: MonacoJsonEditorProps) {
  const [file] = useState(() => `json-editor-${++editors}.json`);
  useEffect(() => {
    setEditorSchema(file, schema);
  }, [file, schema]);
  useEffect(() => () => setEditorSchema(file, undefined), [file]);

  const onMount: OnMount = (editor) => {
    editor.updateOptions({ minimap: { enabled: false }, fontSize: 13 });
  };
  return (
    <Editor
      language="json"
      path={`inmemory://model/${file}`}
      value={value}
      height={height}
      onChange={(text) => onChange?.(text ?? '')}
      onMount={onMount}
      options={{ readOnly, scrollBeyondLastLine: false, wordWrap: 'on' }}
    />
  );
}
