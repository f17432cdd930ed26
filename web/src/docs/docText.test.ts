import { describe, expect, it } from 'vitest';
import {
  grpcClientExamples,
  mcpClientConfig,
  protoOutline,
  soapClientExamples,
} from './docExamples';
import { graphqlFieldName, grpcPackage, pascalName, soapServiceBase } from './docNames';
import { firstSelectedTable } from './firstSelectedTable';
import { toYaml } from './toYaml';
import { extractWsdlOperations } from './wsdlOperations';

describe('toYaml', () => {
  it('quotes only the texts that need it and writes empty containers inline', () => {
    expect(
      toYaml({ a: '', b: 'x: y', c: [], d: {}, e: 'true', f: ' pad', g: 'plain text', h: null }),
    ).toBe(
      [
        'a: ""',
        'b: "x: y"',
        'c: []',
        'd: {}',
        'e: true',
        'f: " pad"',
        'g: plain text',
        'h: null',
      ].join('\n'),
    );
    for (const special of [
      '#',
      '"',
      "'",
      '{',
      ']',
      ',',
      '&',
      '*',
      '?',
      '|',
      '>',
      '!',
      '%',
      '@',
      '`',
      'a\nb',
    ]) {
      expect(toYaml(`x${special}`)).toBe(JSON.stringify(`x${special}`));
    }
  });

  it('puts "- " before each object of a list and aligns its other keys', () => {
    expect(toYaml({ servers: [{ url: '/', description: 'local' }, 3, [1, 2]] })).toBe(
      [
        'servers:',
        '  - url: /',
        '    description: local',
        '  - 3',
        '  -',
        '    - 1',
        '    - 2',
      ].join('\n'),
    );
  });

  it('nests objects two spaces per level and writes scalars plainly', () => {
    expect(toYaml({ paths: { '/a': { get: { deprecated: false, n: 1.5 } } } })).toBe(
      ['paths:', '  /a:', '    get:', '      deprecated: false', '      n: 1.5'].join('\n'),
    );
    expect([toYaml([]), toYaml({}), toYaml(undefined), toYaml(7)]).toEqual([
      '[]',
      '{}',
      'null',
      '7',
    ]);
  });
});

describe('names of the documentation pages', () => {
  it.each([
    ['order_items', 'OrderItems', 'order_items', 'order_items', 'orderitems'],
    ['line-items', 'LineItems', 'line-items', 'line_items', 'lineitems'],
    ['USERS  log', 'UsersLog', 'users  log', 'users__log', 'USERSlog'],
    ['', 'Resource', 'resource', 'resource', 'Resource'],
  ])('%j gives P %s, L %s, K %s and S %s', (name, P, L, K, S) => {
    expect([
      pascalName(name),
      graphqlFieldName(name),
      grpcPackage(name),
      soapServiceBase(name),
    ]).toEqual([P, L, K, S]);
  });

  it('builds the proto outline and client calls on the same names', () => {
    const proto = protoOutline('OrderItems', 'order_items');
    expect(
      proto.startsWith(
        'syntax = "proto3";\n\npackage order_items;\n\noption go_package = "./order_itemspb";',
      ),
    ).toBe(true);
    expect(proto).toContain(
      '  rpc GetById (GetOrderItemsByIdRequest) returns (OrderItemsResponse);',
    );
    expect(proto).toContain(
      'message DeleteResponse {\n  bool success = 1;\n  string message = 2;\n}',
    );
    const grpcurl = grpcClientExamples('OrderItems', 'order_items')[0].lines;
    expect(grpcurl).toContain('  localhost:50051 order_items.OrderItemsService/GetAll');
    expect(soapClientExamples('http://h/soap?wsdl', 'orderitems')[0].lines[3]).toBe(
      'result = client.service.GetAllorderitems(limit=10, offset=0)',
    );
  });

  it('writes the MCP client configuration with its args on one line', () => {
    expect(mcpClientConfig('b', '<path-to>/b')).toBe(
      [
        '{',
        '  "mcpServers": {',
        '    "b": {',
        '      "command": "python",',
        '      "args": ["-m", "b.b_stdio"],',
        '      "cwd": "<path-to>/b",',
        '      "env": {',
        '        "MCP_DB_PASSWORD": "<your-db-password>",',
        '        "MCP_SESSION_ROLE": "anonymous"',
        '      }',
        '    }',
        '  }',
        '}',
      ].join('\n'),
    );
  });
});

describe('record and WSDL readers', () => {
  it.each([
    ['[]', undefined],
    ['[{"table": "orders"}]', 'orders'],
    ['["public.orders"]', 'public.orders'],
    ['[{"table": ""}]', undefined],
    ['[3]', undefined],
    ['{', undefined],
    [['orders'], undefined],
  ])('firstSelectedTable(%j) is %s', (selections, table) => {
    expect(firstSelectedTable(selections)).toBe(table);
  });

  it('lists each WSDL operation once, in order of first appearance', () => {
    const wsdl = `<wsdl:portType><wsdl:operation name="GetAll"/><operation  name="Create"/></wsdl:portType>
      <wsdl:binding><wsdl:operation name="GetAll"><soap:operation soapAction="x"/></wsdl:operation></wsdl:binding>`;
    expect(extractWsdlOperations(wsdl)).toEqual(['GetAll', 'Create']);
  });
});
