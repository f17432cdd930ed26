// Introspects a GraphQL endpoint (argv[2]) with graphql-js, builds the client schema, then
// validates and sends each operation of the JSON file argv[3] ([{query, variables}]).
// Prints {types, query, mutation, results}.
const path = require("path");
const fs = require("fs");
const { createRequire } = require("module");
const req = createRequire(path.resolve(__dirname, "../../../e2e/package.json"));
const { getIntrospectionQuery, buildClientSchema, parse, validate } = req("graphql");

async function post(url, body) {
  const res = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

function fields(type) {
  if (!type) return {};
  const out = {};
  for (const [name, f] of Object.entries(type.getFields())) {
    out[name] = { type: String(f.type), args: Object.fromEntries(f.args.map((a) => [a.name, String(a.type)])) };
  }
  return out;
}

(async () => {
  const url = process.argv[2];
  const intro = await post(url, { query: getIntrospectionQuery() });
  const schema = buildClientSchema(intro.body.data);
  const results = [];
  for (const op of JSON.parse(fs.readFileSync(process.argv[3], "utf8"))) {
    const errors = validate(schema, parse(op.query)).map((e) => e.message);
    results.push(errors.length ? { clientErrors: errors } : await post(url, op));
  }
  console.log(JSON.stringify({ query: fields(schema.getQueryType()), mutation: fields(schema.getMutationType()),
    results }));
})().catch((err) => {
  console.log(JSON.stringify({ failed: String(err.stack || err) }));
  process.exitCode = 1;
});
