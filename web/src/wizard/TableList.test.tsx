import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { toAvailableTable } from './availableTable';
import { TableList } from './TableList';
import { createCountsLoader } from './useTableCountsLoader';

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const tables = Array.from({ length: 300 }, (_, i) =>
  toAvailableTable({ schema: 'wide', name: `t${String(i).padStart(4, '0')}` }),
);

function Picker() {
  const [selected, setSelected] = useState<string[]>([]);
  const [loader] = useState(() => createCountsLoader(() => undefined));
  return (
    <TableList
      noun="tables"
      tables={tables}
      selectedTables={selected}
      showSchema={false}
      loader={loader}
      version={0}
      onToggle={(q) => setSelected((s) => (s.includes(q) ? s.filter((k) => k !== q) : [...s, q]))}
      renderColumns={() => null}
    />
  );
}

const cards = () => document.querySelectorAll('[data-table]').length;
const frames = (n: number) => {
  for (let i = 0; i < n; i++) act(() => vi.advanceTimersByTime(16));
};

it('mounts a long grid a batch per frame, anew for a new search, and keeps it for a selection', () => {
  render(<Picker />);
  expect(cards()).toBe(24);
  frames(20);
  expect(cards()).toBe(300);
  // Ticking a card far down must not unmount the cards above the user's scroll position.
  fireEvent.click(screen.getByLabelText('wide.t0250'));
  expect(cards()).toBe(300);
  fireEvent.change(screen.getByLabelText('Search tables'), { target: { value: 't01' } });
  expect(cards()).toBe(24);
  frames(20);
  expect(cards()).toBe(100);
});
