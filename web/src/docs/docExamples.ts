// The fixed examples of the documentation pages, built from the names a page derives.

export interface ExampleText {
  label: string;
  lines: string[];
}

// Nested lines of the GraphQL examples: two spaces per level.
const at = (level: number, text: string) => `${'  '.repeat(level)}${text}`;

const recordFields = (level: number) =>
  ['id', '# ... fields', 'created_at', 'updated_at'].map((field) => at(level, field));

export function graphqlQueryExamples(P: string, L: string): ExampleText[] {
  return [
    {
      label: 'Get All',
      lines: [
        'query {',
        at(1, `all${P}s(limit: 10, offset: 0) {`),
        ...recordFields(2),
        at(1, '}'),
        '}',
      ],
    },
    {
      label: 'Get By ID',
      lines: ['query {', at(1, `${L}(id: "123") {`), ...recordFields(2), at(1, '}'), '}'],
    },
    {
      label: 'With Pagination',
      lines: [
        'query {',
        at(1, `all${P}s(limit: 20, offset: 40) {`),
        at(2, 'id'),
        at(2, '# ... fields'),
        at(1, '}'),
        '}',
      ],
    },
  ];
}

export function graphqlMutationExamples(P: string): ExampleText[] {
  return [
    {
      label: 'Create',
      lines: [
        'mutation {',
        at(1, `create${P}(input: {`),
        at(2, '# ... fields'),
        at(1, '}) {'),
        at(2, 'id'),
        at(2, 'created_at'),
        at(1, '}'),
        '}',
      ],
    },
    {
      label: 'Update',
      lines: [
        'mutation {',
        at(1, `update${P}(id: "123", input: {`),
        at(2, '# ... fields to update'),
        at(1, '}) {'),
        at(2, 'id'),
        at(2, 'updated_at'),
        at(1, '}'),
        '}',
      ],
    },
    {
      label: 'Delete',
      lines: [
        'mutation {',
        at(1, `delete${P}(id: "123") {`),
        at(2, 'success'),
        at(2, 'message'),
        at(1, '}'),
        '}',
      ],
    },
  ];
}

export const GRPC_METHODS: [string, string][] = [
  ['GetAll', 'List all records with pagination'],
  ['GetById', 'Retrieve a single record by ID'],
  ['Create', 'Create a new record'],
  ['Update', 'Update an existing record'],
  ['Delete', 'Delete a record by ID'],
];

const message = (name: string, fields: string[]) => [
  `message ${name} {`,
  ...fields.map((f) => `  ${f}`),
  '}',
];

export function protoOutline(P: string, K: string): string {
  const blocks = [
    ['syntax = "proto3";'],
    [`package ${K};`],
    [`option go_package = "./${K}pb";`],
    [
      `service ${P}Service {`,
      `  rpc GetAll (GetAll${P}Request) returns (GetAll${P}Response);`,
      `  rpc GetById (Get${P}ByIdRequest) returns (${P}Response);`,
      `  rpc Create (Create${P}Request) returns (${P}Response);`,
      `  rpc Update (Update${P}Request) returns (${P}Response);`,
      `  rpc Delete (Delete${P}Request) returns (DeleteResponse);`,
      '}',
    ],
    message(P, [
      'string id = 1;',
      '// ... table fields',
      'string created_at = 98;',
      'string updated_at = 99;',
    ]),
    message(`GetAll${P}Request`, ['int32 limit = 1;', 'int32 offset = 2;']),
    message(`GetAll${P}Response`, [`repeated ${P} items = 1;`, 'int32 total = 2;']),
    message(`Get${P}ByIdRequest`, ['string id = 1;']),
    message(`${P}Response`, [`${P} item = 1;`]),
    message(`Create${P}Request`, ['// ... fields (excluding id, created_at, updated_at)']),
    message(`Update${P}Request`, ['string id = 1;', '// ... fields to update']),
    message(`Delete${P}Request`, ['string id = 1;']),
    message('DeleteResponse', ['bool success = 1;', 'string message = 2;']),
  ];
  return blocks.map((b) => b.join('\n')).join('\n\n');
}

export function grpcClientExamples(P: string, K: string): ExampleText[] {
  const service = `${K}.${P}Service`;
  return [
    {
      label: 'grpcurl',
      lines: [
        '# List services',
        'grpcurl -plaintext localhost:50051 list',
        '',
        '# Call GetAll',
        `grpcurl -plaintext -d '{"limit": 10, "offset": 0}' \\`,
        `  localhost:50051 ${service}/GetAll`,
        '',
        '# Call GetById',
        `grpcurl -plaintext -d '{"id": "123"}' \\`,
        `  localhost:50051 ${service}/GetById`,
      ],
    },
    {
      label: 'Python (grpcio)',
      lines: [
        'import grpc',
        `import ${K}_pb2 as pb2`,
        `import ${K}_pb2_grpc as pb2_grpc`,
        '',
        'channel = grpc.insecure_channel("localhost:50051")',
        `stub = pb2_grpc.${P}ServiceStub(channel)`,
        '',
        '# GetAll',
        `response = stub.GetAll(pb2.GetAll${P}Request(limit=10, offset=0))`,
        'for item in response.items:',
        '    print(item)',
        '',
        '# GetById',
        `response = stub.GetById(pb2.Get${P}ByIdRequest(id="123"))`,
        'print(response.item)',
      ],
    },
    {
      label: 'Go',
      lines: [
        'package main',
        '',
        'import (',
        '    "context"',
        '    "log"',
        '',
        `    pb "./${K}pb"`,
        '    "google.golang.org/grpc"',
        '    "google.golang.org/grpc/credentials/insecure"',
        ')',
        '',
        'func main() {',
        '    conn, err := grpc.NewClient("localhost:50051", grpc.WithTransportCredentials(insecure.NewCredentials()))',
        '    if err != nil {',
        '        log.Fatal(err)',
        '    }',
        '    defer conn.Close()',
        '',
        `    client := pb.New${P}ServiceClient(conn)`,
        `    resp, err := client.GetAll(context.Background(), &pb.GetAll${P}Request{Limit: 10, Offset: 0})`,
        '    if err != nil {',
        '        log.Fatal(err)',
        '    }',
        '    log.Printf("Total: %d, Items: %v", resp.Total, resp.Items)',
        '}',
      ],
    },
  ];
}
export function soapClientExamples(url: string, service: string): ExampleText[] {
  const quoted = JSON.stringify(url);
  return [
    {
      label: 'Python (zeep)',
      lines: [
        'from zeep import Client',
        '',
        `client = Client(${quoted})`,
        `result = client.service.GetAll${service}(limit=10, offset=0)`,
        'print(result)',
      ],
    },
    {
      label: 'Node.js (soap)',
      lines: [
        "const soap = require('soap');",
        '',
        `soap.createClient(${quoted}, (err, client) => {`,
        `  client.GetAll${service}({ limit: 10, offset: 0 }, (err, result) => {`,
        '    console.log(result);',
        '  });',
        '});',
      ],
    },
  ];
}

export function mcpClientConfig(bundle: string, folder: string): string {
  const env = { MCP_DB_PASSWORD: '<your-db-password>', MCP_SESSION_ROLE: 'anonymous' };
  const config = {
    mcpServers: {
      [bundle]: { command: 'python', args: ['-m', `${bundle}.${bundle}_stdio`], cwd: folder, env },
    },
  };
  // The args list stays on one line.
  const args = JSON.stringify(config.mcpServers[bundle].args).replace(/,/g, ', ');
  return JSON.stringify(config, null, 2).replace(/"args": \[[^\]]*\]/, `"args": ${args}`);
}

export const mcpStandaloneLines = (bundle: string, folder: string): string[] => [
  `cd "${folder}"`,
  'export MCP_DB_PASSWORD="<your-db-password>"',
  'export MCP_SESSION_ROLE="anonymous"',
  `python -m ${bundle}.${bundle}_stdio`,
];
