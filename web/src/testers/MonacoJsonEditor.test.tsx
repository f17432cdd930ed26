import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

// Monaco itself needs a real browser: the wrapper's editor is a bare element carrying its
// model's path, and the JSON language's options are recorded.
const setDiagnosticsOptions = vi.hoisted(() => vi.fn());
vi.mock('monaco-editor/editor/editor.api', () => ({}));
vi.mock('monaco-editor/languages/features/json/register', () => ({
  jsonDefaults: { setDiagnosticsOptions },
}));
vi.mock('@monaco-editor/react', () => ({
  loader: { config: () => undefined },
  default: ({ path }: { path: string }) => <div data-testid="editor" data-path={path} />,
}));

const { default: MonacoJsonEditor } = await import('./MonacoJsonEditor');

interface SchemaEntry {
  fileMatch: string[];
  schema: unknown;
}
const lastSchemas = (): SchemaEntry[] => setDiagnosticsOptions.mock.lastCall?.[0].schemas ?? [];
// The JSON language matches a model by its path's last part against each entry's file name.
const schemaOf = (path: string) =>
  lastSchemas()
    .filter((entry) => entry.fileMatch.some((file) => path.endsWith(`/${file}`)))
    .map((entry) => entry.schema);

describe('MonacoJsonEditor', () => {
  it("checks each editor against its own schema only, following the schema's changes", () => {
    const first = { type: 'object', title: 'first method' };
    const second = { type: 'object', title: 'second method' };
    const view = (schema: unknown) => (
      <>
        <MonacoJsonEditor value="{}" schema={schema} />
        <MonacoJsonEditor value="{}" readOnly />
      </>
    );
    const { getAllByTestId, rerender, unmount } = render(view(first));
    const [request, response] = getAllByTestId('editor').map((e) => e.dataset.path!);
    expect(request).not.toBe(response);
    expect([schemaOf(request), schemaOf(response)]).toEqual([[first], []]);

    rerender(view(second));
    expect([schemaOf(request), schemaOf(response)]).toEqual([[second], []]);
    rerender(view(undefined));
    expect(lastSchemas()).toEqual([]);
    rerender(view(first));
    unmount();
    expect(lastSchemas()).toEqual([]);
  });
});
