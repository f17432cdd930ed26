import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import {
  emptyDbConfig,
  type ConnectionValidation,
  type DbConfig,
  type InsecureConnectionAck,
} from './connection';
import { ConnectionForm, type ConnectionFormProps } from './ConnectionForm';
import { DatabasePicker } from './DatabasePicker';

const user = userEvent.setup({ delay: null });

function Form({
  initial,
  onInsecureAck,
  ...props
}: Partial<ConnectionFormProps> & { initial?: Partial<DbConfig> }) {
  const [config, setConfig] = useState<DbConfig>({ ...emptyDbConfig(), ...initial });
  const [ack, setAck] = useState<InsecureConnectionAck | null>(null);
  return (
    <ConnectionForm
      selectedDb="postgres"
      config={config}
      onChange={setConfig}
      connectionStatus="idle"
      onTestConnection={() => undefined}
      validation={null}
      availableSchemas={[]}
      schemasLoading={false}
      selectedSchemas={[]}
      onSelectedSchemasChange={() => undefined}
      insecureAck={ack}
      onInsecureAck={(a) => {
        setAck(a);
        onInsecureAck?.(a);
      }}
      {...props}
    />
  );
}

describe('DatabasePicker', () => {
  it('ignores coming-soon engines and reports every other pick, also a repeated one', async () => {
    const onSelect = vi.fn();
    render(<DatabasePicker selectedDb="postgres" onSelect={onSelect} />);
    await user.click(screen.getByRole('button', { name: /Apache Ignite/ }));
    await user.click(screen.getByRole('button', { name: /IBM DB2/ }));
    await user.click(screen.getByRole('button', { name: /PostgreSQL/ }));
    expect(onSelect.mock.calls).toEqual([['postgres']]);
    expect(screen.getAllByText('REST only')).toHaveLength(4);
  });
});

describe('ConnectionForm', () => {
  it.each([
    ['opensearch', ['Host / Endpoint', 'Port', 'Index / Alias', 'Username', 'Password'], true],
    ['bigquery', ['Project ID', 'Dataset', 'Service Account Key (JSON)'], false],
    [
      'dynamodb',
      ['AWS Region', 'Table Name / Prefix', 'Access Key ID', 'Secret Access Key'],
      false,
    ],
  ])('%s shows its fields', (engine, labels, ssl) => {
    const { container } = render(<Form selectedDb={engine} />);
    expect([...container.querySelectorAll('label[for^="db-"]')].map((l) => l.textContent)).toEqual(
      labels,
    );
    expect(screen.queryByText(/Use SSL/) !== null).toBe(ssl);
    for (const input of container.querySelectorAll('input[type=password]')) {
      expect(input).toHaveAttribute('data-support-redact');
    }
  });

  it('turns SSL off with a warning', async () => {
    const onChange = vi.fn();
    render(<Form onChange={onChange} />);
    await user.click(screen.getByRole('checkbox'));
    expect(onChange).toHaveBeenCalledWith(expect.objectContaining({ useSsl: false }));
  });

  it('asks to acknowledge an unencrypted connection, and a new test asks again', async () => {
    const onAck = vi.fn();
    const plain: ConnectionValidation = { sslModeUsed: 'disable', latencyMs: 2 };
    const form = (validation: ConnectionValidation) => (
      <Form
        connectionStatus="success"
        validation={validation}
        initial={{ account: 'acme' }}
        onInsecureAck={onAck}
      />
    );
    const view = render(form(plain));
    expect(await screen.findByRole('dialog')).toHaveTextContent('acme is not encrypted');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    view.rerender(form({ ...plain }));
    expect(await screen.findByRole('dialog')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'Review' }));
    await user.click(await screen.findByRole('button', { name: 'I understand, continue' }));
    expect(onAck).toHaveBeenCalledWith(
      expect.objectContaining({ host: 'acme', sslModeUsed: 'disable', reason: 'server_rejected' }),
    );
    expect(
      screen.getByText(/You acknowledged the unencrypted-connection risk/),
    ).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('offers the schemas with system badges and the bulk buttons only for several', async () => {
    const onSchemas = vi.fn();
    const props = {
      connectionStatus: 'success' as const,
      validation: {},
      onSelectedSchemasChange: onSchemas,
    };
    const view = render(<Form {...props} availableSchemas={['PG_CATALOG', 'pg_catalog_x']} />);
    expect(screen.getAllByText('system')).toHaveLength(1);
    expect(screen.getByText('Pick at least one schema to continue.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Select all' }));
    expect(onSchemas).toHaveBeenCalledWith(['PG_CATALOG', 'pg_catalog_x']);
    view.rerender(<Form {...props} availableSchemas={['public']} selectedSchemas={['public']} />);
    expect(screen.queryByRole('button', { name: 'Select all' })).not.toBeInTheDocument();
    view.rerender(<Form {...props} availableSchemas={[]} />);
    expect(screen.getByText('No schemas returned by the server.')).toBeInTheDocument();
    view.rerender(<Form {...props} availableSchemas={['public']} hideSchemaPicker />);
    expect(screen.queryByText('Schemas')).not.toBeInTheDocument();
  });
});
