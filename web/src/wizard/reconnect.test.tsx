import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { emptyDbConfig } from '../database/connection';
import { ReconnectCard } from './ReconnectCard';
import { connectionSummary, ReconnectDatabaseDialog } from './ReconnectDatabaseDialog';

const config = (patch = {}) => ({ ...emptyDbConfig(), ...patch });

describe('reconnecting a resumed draft', () => {
  it.each([
    [
      'postgres',
      { host: 'h', port: '5432', database: 'shop', username: 'u' },
      [
        ['Host', 'h:5432'],
        ['Database', 'shop'],
        ['Username', 'u'],
      ],
    ],
    ['mysql', { port: '3306' }, [['Port', '3306']]],
    [
      'snowflake',
      { account: 'acme', warehouse: 'WH', schema: 'PUBLIC' },
      [
        ['Account', 'acme'],
        ['Warehouse', 'WH'],
        ['Schema', 'PUBLIC'],
      ],
    ],
    ['dynamodb', { region: 'eu-west-1' }, [['Region', 'eu-west-1']]],
  ])('%s summary', (engine, fields, rows) => {
    expect(connectionSummary(engine, config(fields))).toEqual(rows);
  });

  it('names the connection on the card', () => {
    render(
      <ReconnectCard
        engine="postgres"
        host="h"
        port="5432"
        database="shop"
        username="u"
        onReconnect={() => undefined}
      />,
    );
    expect(screen.getByText(/PostgreSQL/)).toHaveTextContent('PostgreSQL · h:5432 · shop · user u');
  });

  it('asks for the password only, connects on Enter, and cancels by escape', async () => {
    const user = userEvent.setup({ delay: null });
    const onSubmit = vi.fn(async () => undefined);
    const onCancel = vi.fn();
    render(
      <ReconnectDatabaseDialog
        open
        engine="dynamodb"
        config={config({ region: 'r' })}
        onSubmit={onSubmit}
        onCancel={onCancel}
      />,
    );
    const field = screen.getByPlaceholderText('Enter database password');
    expect(field).toHaveFocus();
    expect(screen.getByRole('button', { name: 'Connect' })).toBeDisabled();
    await user.type(field, 'pw{Enter}');
    expect(onSubmit).toHaveBeenCalledWith('pw');
    await user.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalled();
  });
});
