// Drives an MCP server over stdio with the official SDK client. Reads one JSON object on
// standard input: {command, args, cwd, env, calls: [{name, arguments}]}; prints one JSON object:
// {protocolVersion, serverInfo, tools, results: [result or {error}]}.
const path = require("path");
const { createRequire } = require("module");
const req = createRequire(path.resolve(__dirname, "../../../e2e/package.json"));
const { Client } = req("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = req("@modelcontextprotocol/sdk/client/stdio.js");

async function main() {
  const chunks = [];
  for await (const c of process.stdin) chunks.push(c);
  const job = JSON.parse(Buffer.concat(chunks).toString("utf8"));
  const transport = new StdioClientTransport({
    command: job.command, args: job.args, cwd: job.cwd, env: job.env, stderr: "pipe",
  });
  let stderr = "";
  transport.stderr?.on("data", (d) => { stderr += d; });
  const client = new Client({ name: "velquor-tests", version: "1" });
  try {
    await client.connect(transport);
  } catch (err) {
    console.log(JSON.stringify({ connectError: String(err.message || err), stderr }));
    return;
  }
  const out = {
    protocolVersion: transport._protocolVersion ?? null,
    serverInfo: client.getServerVersion(),
    tools: (await client.listTools()).tools,
    results: [],
    timings: [],
  };
  for (const call of job.calls || []) {
    const t0 = process.hrtime.bigint();
    try {
      out.results.push(await client.callTool({ name: call.name, arguments: call.arguments || {} }));
    } catch (err) {
      out.results.push({ error: String(err.message || err), code: err.code });
    }
    out.timings.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  for (let i = 0; i < (job.repeat?.times || 0); i++) {
    const t0 = process.hrtime.bigint();
    await client.callTool(job.repeat.call);
    out.timings.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  out.stderr = stderr;
  await client.close();
  console.log(JSON.stringify(out));
}

main().catch((err) => {
  console.log(JSON.stringify({ fatal: String(err.stack || err) }));
  process.exitCode = 1;
});
