import { describe, expect, it, vi } from 'vitest';
import { jsonOnce } from './swaggerJsonOnce';

function wrapped(stored = '') {
  const system = {
    specSelectors: { specStr: () => stored },
    specActions: { updateJsonSpec: vi.fn() },
    errActions: { clear: vi.fn() },
  };
  const yaml = vi.fn();
  const wrap = jsonOnce().statePlugins.spec.wrapActions.parseToJson;
  return { parseToJson: wrap(yaml, system), system, yaml };
}

describe('jsonOnce', () => {
  it('reads each JSON text once, and a changed one again', () => {
    const { parseToJson, system, yaml } = wrapped();
    parseToJson('{"openapi":"3.0.3"}');
    parseToJson('{"openapi":"3.0.3"}');
    parseToJson('{"openapi":"3.1.0"}');
    parseToJson('{"openapi":"3.0.3"}');
    expect(system.specActions.updateJsonSpec.mock.calls).toEqual([
      [{ openapi: '3.0.3' }],
      [{ openapi: '3.1.0' }],
      [{ openapi: '3.0.3' }],
    ]);
    expect(system.errActions.clear).toHaveBeenCalledWith({ source: 'parser' });
    expect(yaml).not.toHaveBeenCalled();
  });

  it.each([
    ['YAML', 'openapi: 3.0.3'],
    ['a JSON value that is no document', '42'],
    ['no text at all', ''],
  ])("leaves %s to swagger-ui's own parser", (_, text) => {
    const { parseToJson, system, yaml } = wrapped();
    parseToJson(text);
    expect(yaml).toHaveBeenCalledWith(text);
    expect(system.specActions.updateJsonSpec).not.toHaveBeenCalled();
  });

  it('reads the stored text when called without one', () => {
    const { parseToJson, system } = wrapped('{"paths":{}}');
    parseToJson();
    expect(system.specActions.updateJsonSpec).toHaveBeenCalledWith({ paths: {} });
  });
});
