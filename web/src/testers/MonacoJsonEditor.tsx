import Editor, { loader, type OnMount } from '@monaco-editor/react';
import * as monaco from 'monaco-editor/editor/editor.api';
import { jsonDefaults } from 'monaco-editor/languages/features/json/register';

// The embedded copy of the editor, never one from a network.
loader.config({ monaco });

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
