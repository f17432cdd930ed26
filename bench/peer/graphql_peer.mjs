// The GraphQL peer of the generator benchmark: PostGraphile over the benchmark's schema on
// one process, its pool the size of a generated server's. Env: PEER_DATABASE_URL, PEER_SCHEMA,
// PEER_POOL. Prints "ready <port>" once it listens on a free loopback port.
import { createServer } from "node:http";
import { postgraphile } from "postgraphile";
import { makePgService } from "postgraphile/adaptors/pg";
import { grafserv } from "postgraphile/grafserv/node";
import { PostGraphileAmberPreset } from "postgraphile/presets/amber";

const preset = {
  extends: [PostGraphileAmberPreset],
  pgServices: [
    makePgService({
      connectionString: process.env.PEER_DATABASE_URL,
      schemas: [process.env.PEER_SCHEMA || "public"],
      poolConfig: { max: Number(process.env.PEER_POOL || 16) },
    }),
  ],
  grafserv: { graphiql: false, watch: false },
  grafast: { explain: false },
};

const pgl = postgraphile(preset);
const serv = pgl.createServ(grafserv);
const server = createServer();
server.on("error", (e) => {
  console.error(e);
  process.exit(1);
});
await serv.addTo(server);
server.listen(0, "127.0.0.1", () => console.log(`ready ${server.address().port}`));
