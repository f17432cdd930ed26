import { describe, expect, it, vi } from 'vitest';
import { startCloudSessionKeys } from './cloudSessionKeys';

function fakeWindow(storage: Partial<Storage>) {
  const target = new EventTarget();
  const assign = vi.fn();
  const win = {
    localStorage: storage as Storage,
    location: { hostname: 'console.example.test', assign } as unknown as Location,
    addEventListener: target.addEventListener.bind(target),
  };
  const storageEvent = (key: string | null, newValue: string | null) =>
    target.dispatchEvent(Object.assign(new Event('storage'), { key, newValue }));
  return { win, assign, storageEvent };
}

describe('startCloudSessionKeys', () => {
  it('removes the stored id token at start', () => {
    const removeItem = vi.fn();
    startCloudSessionKeys(fakeWindow({ removeItem }).win);
    expect(removeItem).toHaveBeenCalledWith('apidravin_id_token');
  });

  it('starts even when the storage refuses', () => {
    const f = fakeWindow({
      removeItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    expect(() => startCloudSessionKeys(f.win)).not.toThrow();
    f.storageEvent('apidravin_signout', '1');
    expect(f.assign).toHaveBeenCalledOnce();
  });

  it.each([
    ['apidravin_signout', '1700000000', true],
    ['apidravin_signout', '', false],
    ['apidravin_signout', null, false],
    ['other_key', '1', false],
    [null, null, false],
  ])(
    'a storage event for %s with %j sends the window to the login page: %s',
    (key, value, sent) => {
      const f = fakeWindow({ removeItem: vi.fn() });
      startCloudSessionKeys(f.win);
      f.storageEvent(key, value);
      if (sent) expect(f.assign).toHaveBeenCalledWith('https://console.example.test/login');
      else expect(f.assign).not.toHaveBeenCalled();
    },
  );
});
