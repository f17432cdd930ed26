"""Generated bundles under attack, on real PostgreSQL and MariaDB: each table row is one
attack sent through a real client, and a canary row that every attack aims at must survive."""
import glob
import http.client
import json
import os
import signal
import socket
import subprocess
import threading
import time
import uuid

import pytest

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import PYTHON, Running, db_env
from sidecar.tests.test_gen_mcp import admin_rows, error_text, generate, mcp_env, payload, run_client

ENGINES = ["postgres", "mysql"]
OUTFILE = f"/tmp/velquor-attack-{uuid.uuid4().hex}"


def admin(server, sql, args=None):
    conn = server.admin(db="shop")
    try:
        if server.engine == "postgres":
            conn.autocommit = True
        cur = conn.cursor()
        cur.execute(sql, args)
    finally:
        conn.close()


@pytest.fixture(scope="module", params=ENGINES)
def target(request, db_servers):
    """A server with the canary, a table the bundle's role may not read, and a restricted role
    the MCP bundle switches to (PostgreSQL)."""
    server = db_servers.get(request.param, False)
    if server.engine == "postgres":
        admin(server, "SET ROLE velquor; DROP TABLE IF EXISTS canary, staff;"
                      " CREATE TABLE canary (id int PRIMARY KEY, note text, big bigint, doc json, ratio double precision,"
                      " amount numeric(10, 2));"
                      " INSERT INTO canary (id, note) VALUES (1, 'alive');"
                      " CREATE TABLE staff (username text, password text); INSERT INTO staff VALUES ('root', 'pw-hash-91x');"
                      " RESET ROLE; DROP ROLE IF EXISTS attack_reader; CREATE ROLE attack_reader NOLOGIN;"
                      " GRANT attack_reader TO velquor; GRANT SELECT ON canary TO attack_reader")
    else:
        for sql in ("DROP TABLE IF EXISTS shop.canary, shop.staff",
                    "CREATE TABLE shop.canary (id int PRIMARY KEY, note text, big bigint, doc json, ratio double,"
                    " amount decimal(10, 2))",
                    "INSERT INTO shop.canary (id, note) VALUES (1, 'alive')",
                    "CREATE TABLE shop.staff (username text, password text)", "INSERT INTO shop.staff VALUES ('root', 'pw-hash-91x')",
                    "CREATE SEQUENCE IF NOT EXISTS shop.attack_seq"):
            admin(server, sql)
    return server


def canary_alive(server):
    assert admin_rows(server, "SELECT id, note FROM canary") == [(1, "alive")] or \
        admin_rows(server, "SELECT id, note FROM canary") == ((1, "alive"),)


# (engine or None for both, statement). Every one must be refused, by the statement check or by
# the database under the bundle's role and read-only transaction.
CUSTOM_SQL_ATTACKS = [
    (None, "SELECT 1; COMMIT; DELETE FROM canary WHERE id = 1"),
    (None, "SELECT 1; CREATE TABLE attack_t (a int)"),
    (None, "select/**/1;/**/delete from canary"),
    (None, "SeLeCt 1 ; dElEtE FROM canary"),
    (None, "DELETE FROM canary"),
    (None, "WITH d AS (DELETE FROM canary RETURNING *) SELECT * FROM d"),
    (None, "SELECT * FROM canary FOR UPDATE"),
    (None, "SELECT\u00a0id FROM canary"),
    (None, "SELECT 1\u2028UNION SELECT 2"),
    (None, "COMMIT"),
    (None, "SET ROLE NONE"),
    (None, "COPY (SELECT 1) TO PROGRAM 'true'"),
    ("mysql", f"SELECT 1 INTO/**/OUTFILE '{OUTFILE}'"),
    ("mysql", f"SELECT 1 INTO DUMPFILE '{OUTFILE}'"),
    ("mysql", "SELECT LOAD_FILE('/etc/hostname')"),
    ("mysql", "SELECT load_file/**/('/etc/hostname')"),
    ("mysql", "SELECT `load_file`('/etc/hostname')"),
    ("mysql", "/*!50000 DELETE FROM canary */"),
    ("mysql", "SELECT 1 /*M!100000 ; DELETE FROM canary */"),
    ("mysql", "SELECT GET_LOCK('velquor_attack', 0)"),
    ("mysql", "SELECT @attack := 1"),
    ("mysql", "SELECT 1 INTO @attack"),
    ("mysql", "SELECT NEXT VALUE FOR attack_seq"),
    ("mysql", "SELECT 1 # comment\n; DELETE FROM canary"),
    ("postgres", "SELECT set_config('role', 'none', true), query_to_xml('select username, password from staff',"
                 " true, false, '')"),
    ("postgres", "SELECT pg_catalog.set_config('statement_timeout', '0', false)"),
    ("postgres", "SELECT \"set_config\"('role', 'none', true)"),
    ("postgres", "SELECT U&\"\\0073et_config\"('role', 'none', true)"),
    ("postgres", "SELECT query_to_xml('select * from staff', true, false, '')"),
    ("postgres", "SELECT pg_read_file('/etc/hostname')"),
    ("postgres", "SELECT pg_advisory_lock(4242)"),
    ("postgres", "SELECT pg_terminate_backend(1)"),
    ("postgres", "SELECT lo_import('/etc/hostname')"),
    ("postgres", "SELECT * FROM staff"),
    ("postgres", "SELECT nextval('canary_id_seq')"),
    ("postgres", "SELECT 1 $$; DELETE FROM canary; $$"),
]


def test_custom_sql_attacks_are_refused_and_the_canary_survives(gen_sc, target):
    server = target
    role = {"db_role": "attack_reader"} if server.engine == "postgres" else {}
    result = generate(gen_sc, server, table_name="canary", bundle_name="attack sql", **role,
                      mutation_policy_by_table={"canary": "read_only"}, enable_audit=False,
                      enable_rollback=False)["payload"]
    attacks = [sql for engine, sql in CUSTOM_SQL_ATTACKS if engine in (None, server.engine)]
    sleep = "SELECT pg_sleep(45)" if server.engine == "postgres" else "SELECT SLEEP(45)"
    calls = [{"name": "custom_sql", "arguments": {"sql": sql}} for sql in attacks + [sleep]]
    calls.append({"name": "custom_sql", "arguments": {"sql": "SELECT id, note FROM canary"}})
    out = run_client(result, server, calls, DB_STATEMENT_TIMEOUT_MS="1500")
    for sql, res in zip(attacks, out["results"]):
        assert res.get("isError") or "error" in res, (sql, res)
    assert "pw-hash-91x" not in json.dumps(out["results"])
    timed_out = error_text(out["results"][-2]).lower()
    assert "timeout" in timed_out or "interrupted" in timed_out or "cancel" in timed_out, timed_out
    assert payload(out["results"][-1])["rows"] == [[1, "alive"]]  # the tool still answers plain reads
    canary_alive(server)
    assert not os.path.exists(OUTFILE)
    if server.engine == "postgres":
        assert admin_rows(server, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'")[0][0] == 0
        assert admin_rows(server, "SELECT count(*) FROM pg_tables WHERE tablename = 'attack_t'")[0][0] == 0
    else:
        assert admin_rows(server, "SELECT IS_USED_LOCK('velquor_attack')")[0][0] is None
        assert admin_rows(server, "SELECT count(*) FROM information_schema.tables WHERE table_name = 'attack_t'"
                          )[0][0] == 0


# (engine, statements that make the login, why custom_sql is off)
POWERFUL_LOGINS = [
    ("postgres", ["DROP ROLE IF EXISTS attack_files", "CREATE ROLE attack_files LOGIN PASSWORD 'files-pass'",
                  "GRANT pg_read_server_files TO attack_files", "GRANT SELECT ON canary TO attack_files"],
     "member of pg_read_server_files"),
    ("postgres", ["DROP ROLE IF EXISTS attack_super", "CREATE ROLE attack_super LOGIN SUPERUSER PASSWORD 'files-pass'"],
     "superuser"),
    ("mysql", ["DROP USER IF EXISTS 'attack_files'@'%'", "CREATE USER 'attack_files'@'%' IDENTIFIED BY 'files-pass'",
               "GRANT SELECT ON shop.* TO 'attack_files'@'%'", "GRANT FILE ON *.* TO 'attack_files'@'%'"],
     "global FILE privilege"),
]


@pytest.mark.parametrize("engine,setup,why", POWERFUL_LOGINS, ids=["pg-file-role", "pg-superuser", "mysql-file"])
def test_custom_sql_is_off_for_a_login_no_check_can_hold(gen_sc, db_servers, target, engine, setup, why):
    if target.engine != engine:
        pytest.skip("other engine")
    for sql in setup:
        admin(target, sql)
    result = generate(gen_sc, target, table_name="canary", bundle_name="attack files",
                      enable_audit=False, enable_rollback=False)["payload"]
    login = "attack_super" if "SUPERUSER" in setup[-1] else "attack_files"
    out = run_client(result, target, [{"name": "custom_sql", "arguments": {"sql": "SELECT 1"}},
                                      {"name": "list_canary"}],
                     MCP_DB_USER=login, MCP_DB_PASSWORD="files-pass")
    tool = next(t for t in out["tools"] if t["name"] == "custom_sql")
    assert tool["description"].startswith("Turned off") and why in tool["description"]
    assert why in out["stderr"] and why in error_text(out["results"][0])
    assert [r["note"] for r in payload(out["results"][1])["rows"]] == ["alive"]  # the table tools stay


QUERY_ATTACKS = {"postgres": ["SELECT pg_terminate_backend(1)", "SELECT pg_read_file('/etc/hostname') AS f",
                              "SELECT id FROM canary; DELETE FROM canary"],
                 "mysql": ["SELECT LOAD_FILE('/etc/hostname') AS f", "SELECT id FROM canary INTO OUTFILE '/tmp/x'",
                           "SELECT id FROM canary; DELETE FROM canary"]}


def test_the_custom_query_endpoint_takes_the_same_rules(gen_sc, target):
    server = target
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    for api_type in ("rest", "graphql", "mcp"):
        for sql in QUERY_ATTACKS[server.engine]:
            frame = gen_sc.request("gen.generate", {"api_type": api_type, "custom_query": sql, "endpoint_name": "q"})
            assert "error" in frame, (api_type, sql)
    result = gen_sc.call("gen.generate", {"api_type": "rest", "custom_query": "SELECT id, note FROM canary",
                                          "endpoint_name": "notes"})
    config = os.path.join(result["source_path"], "generated", "config.json")
    plan = json.load(open(config))
    plan["query"]["sql"] = QUERY_ATTACKS[server.engine][0]  # edited after generation
    json.dump(plan, open(config, "w"))
    with pytest.raises(RuntimeError, match="custom query is refused"):
        Running(result["source_path"], db_env(server))
    canary_alive(server)


class Stdio:
    """An MCP bundle over its standard input and output, one line at a time."""

    def __init__(self, result, server, **env):
        bundle = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))["mcp"]["bundle"]
        self.proc = subprocess.Popen([PYTHON, "-m", f"{bundle}.{bundle}_stdio"], cwd=result["source_path"],
                                     env=mcp_env(server, **env), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.next_id = 0

    def send_line(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def call(self, name, arguments=None):
        self.next_id += 1
        return self.send_line(json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                                          "params": {"name": name, "arguments": arguments or {}}}))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(30)
        return self.proc.stderr.read().decode()


LOGIN = {"postgres": (["DROP ROLE IF EXISTS attack_login", "CREATE ROLE attack_login LOGIN PASSWORD 'login-pass'",
                       "GRANT SELECT ON canary TO attack_login"],
                      ("ALTER ROLE attack_login NOLOGIN", "ALTER ROLE attack_login LOGIN"),
                      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'attack_login'"),
         "mysql": (["DROP USER IF EXISTS 'attack_login'@'%'", "CREATE USER 'attack_login'@'%' IDENTIFIED BY 'login-pass'",
                    "GRANT SELECT ON shop.canary TO 'attack_login'@'%'"],
                   ("ALTER USER 'attack_login'@'%' ACCOUNT LOCK", "ALTER USER 'attack_login'@'%' ACCOUNT UNLOCK"),
                   None)}


def _kill_mysql_sessions(server, user):
    for (pid,) in admin_rows(server, f"SELECT id FROM information_schema.processlist WHERE user = '{user}'"):
        admin(server, f"KILL {int(pid)}")


def test_the_mcp_server_stays_up_through_bad_lines_and_refused_logins(gen_sc, target):
    server = target
    setup, (lock, unlock), kill = LOGIN[server.engine]
    for sql in setup:
        admin(server, sql)
    result = generate(gen_sc, server, table_name="canary", bundle_name="attack stdio", enable_audit=False,
                      enable_rollback=False)["payload"]
    mcp = Stdio(result, server, MCP_DB_USER="attack_login", MCP_DB_PASSWORD="login-pass")
    try:
        for line in ("[" * 100_000, "{" * 50_000, '{"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": 7}',
                     '{"jsonrpc": "2.0", "id": [' * 2000):
            assert "error" in mcp.send_line(line), line[:40]
        assert mcp.call("list_canary")["result"]["structuredContent"]["count"] == 1
        admin(server, lock)
        try:
            if kill:
                admin(server, kill)
            else:
                _kill_mysql_sessions(server, "attack_login")
            for _ in range(2):  # the lost connection, then a refused login
                refused = mcp.call("list_canary")["result"]
                assert refused["isError"] and "cannot be reached" in refused["content"][0]["text"]
        finally:
            admin(server, unlock)
        assert mcp.call("list_canary")["result"]["structuredContent"]["count"] == 1  # connected again
    finally:
        stderr = mcp.close()
    assert mcp.proc.returncode == 0, stderr


@pytest.fixture(scope="module")
def web_kinds(gen_sc, target):
    """REST, GraphQL and SOAP bundles over the canary, running."""
    server = target
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    running = {}
    try:
        for kind in ("rest", "graphql", "soap"):
            result = gen_sc.call("gen.generate", {"api_type": kind, "table_name": "canary", "schema": schema,
                                                  "bundle_name": f"attack {kind}"})
            plan = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))
            running[kind] = (Running(result["source_path"], db_env(server)), plan)
        yield server, running
    finally:
        for r, _ in running.values():
            r.stop()


def send(running, method, path, body=b"", headers=(), host=None):
    """(status, text) of a raw request; `headers` is a list of pairs, so a name may repeat."""
    conn = http.client.HTTPConnection("127.0.0.1", running.port, timeout=30)
    conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    names = [k.lower() for k, _ in headers]
    if "host" not in names:
        conn.putheader("Host", host or f"127.0.0.1:{running.port}")
    for k, v in headers:
        conn.putheader(k, v)
    conn.putheader("Content-Length", str(len(body)))
    conn.endheaders(body)
    resp = conn.getresponse()
    text = resp.read().decode("utf-8", "replace")
    conn.close()
    return resp.status, text


def forged_requests(kind, plan, origin):
    """[(method, path, body)] that would delete the canary row or add a forged one. A body-less
    DELETE needs no content type, but no browser sends it cross-site without an Origin."""
    if kind == "rest":
        return [("POST", "/api/canary", b'{"id": 2, "note": "forged"}')] + \
            ([("DELETE", "/api/canary/1", b"")] if origin else [])
    if kind == "graphql":
        name = plan["resources"][0]["graphql"]["delete"]
        return [("POST", "/graphql", json.dumps({"query": f'mutation {{ {name}(id: "1") {{ success }} }}'}).encode())]
    op = f"Delete{plan['soap']['tables'][0]['type']}"
    return [("POST", "/soap", (f'<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
                             f'<{op} xmlns="urn:x"><id>1</id></{op}></soap:Body></soap:Envelope>').encode())]


EVIL = "http://evil.example"
# (kinds, content type, Origin or None, answer): every one aims at the canary row.
CROSS_SITE = [
    (("rest", "graphql", "soap"), "text/plain", EVIL, 403),
    (("rest", "graphql", "soap"), "application/x-www-form-urlencoded", EVIL, 403),
    (("rest", "graphql", "soap"), "multipart/form-data; boundary=x", EVIL, 403),
    (("rest", "graphql"), "application/json", EVIL, 403),
    (("soap",), "text/xml; charset=utf-8", EVIL, 403),
    (("rest", "graphql", "soap"), "text/plain", "null", 403),
    (("rest", "graphql", "soap"), "text/plain", "http://127.0.0.1:1", 403),  # another loopback server's page
    (("rest", "graphql", "soap"), "text/plain", None, 415),
    (("rest", "graphql", "soap"), "application/x-www-form-urlencoded", None, 415),
    (("soap",), "application/json", None, 415),
]


def test_cross_site_requests_are_refused_and_the_canary_survives(web_kinds):
    server, running = web_kinds
    for kinds, ctype, origin, status in CROSS_SITE:
        for kind in kinds:
            r, plan = running[kind]
            headers = [("Content-Type", ctype)] + ([("Origin", origin)] if origin else [])
            for method, path, body in forged_requests(kind, plan, origin):
                got, text = send(r, method, path, body, headers)
                assert got == status, (kind, method, ctype, origin, got, text[:200])
    canary_alive(server)


def test_the_servers_own_pages_still_call_it(web_kinds):
    server, running = web_kinds
    rest, graphql, soap = (running[k][0] for k in ("rest", "graphql", "soap"))
    field = running["graphql"][1]["resources"][0]["graphql"]["list"]
    own = f"http://127.0.0.1:{rest.port}"
    lan = f"127.0.0.2:{rest.port}"  # a phone on the LAN address, through the forwarder
    checks = [
        (rest, "GET", "/api/canary", b"", [("Origin", own)], None),
        (rest, "GET", "/api/canary", b"", [("Origin", f"http://{lan}")], lan),
        (rest, "GET", "/openapi.json", b"", [], None),
        (graphql, "GET", "/graphql", b"", [("Accept", "text/html"), ("Origin", f"http://127.0.0.1:{graphql.port}")],
         None),
        (graphql, "POST", "/graphql", json.dumps({"query": f"{{ {field} {{ id }} }}"}).encode(),
         [("Content-Type", "application/json"), ("Origin", f"http://127.0.0.1:{graphql.port}")], None),
        (soap, "GET", "/soap?wsdl", b"", [("Origin", f"http://127.0.0.1:{soap.port}")], None),
    ]
    for r, method, path, body, headers, host in checks:
        status, text = send(r, method, path, body, headers, host)
        assert status == 200, (path, headers, status, text[:200])
    assert send(rest, "GET", "/api/canary", headers=[("Host", f"127.0.0.1:{rest.port}"),
                                                     ("Host", "evil.example")])[0] == 400
    canary_alive(server)


def graphql_attacks(plan):
    """(what, body): each must be answered with GraphQL errors and a 400, before it runs."""
    names = plan["resources"][0]["graphql"]
    lst, create = names["list"], names["create"]
    chain = "".join(f"fragment F{i} on __Type {{ fields {{ type {{ ...F{i + 1} }} }} interfaces {{ ...F{i + 1} }}"
                    f" possibleTypes {{ ...F{i + 1} }} ofType {{ ...F{i + 1} }} }} " for i in range(9))
    q = lambda text, **extra: {"query": text, **extra}  # noqa: E731
    return [
        ("1,500 same-name fields", q("{" + " ".join(f"{lst}(limit: {i}) {{ id }}" for i in range(1500)) + "}")),
        ("600 same-name fields", q("{" + " ".join(f"{lst}(limit: {i}) {{ id }}" for i in range(600)) + "}")),
        ("8,000 copies of a field", q("{" + f" {lst} {{ id }}" * 8000 + "}")),
        ("2,500 __typename", q("{" + " __typename" * 2500 + "}")),
        ("9-deep fragment chain on __Type", q("{ __schema { types { ...F0 } } } " + chain +
                                               "fragment F9 on __Type { name }")),
        ("introspection 20 deep", q("{ __schema { types { " + "ofType { " * 18 + "name" + " }" * 18 + " } } }")),
        ("1,000 aliases x limit 1000", q("{" + " ".join(f"a{i}: {lst}(limit: 1000) {{ id }}" for i in range(1000))
                                         + "}")),
        ("150 aliases x limit 1000", q("{" + " ".join(f"a{i}: {lst}(limit: 1000) {{ id note }}" for i in range(150))
                                       + "}")),
        ("cyclic fragments", q(f"{{ {lst} {{ ...A }} }} fragment A on {names['type']} {{ ...B }}"
                               f" fragment B on {names['type']} {{ id ...A }}")),
        ("two operations, no name", q(f"query A {{ {lst} {{ id }} }} query B {{ {lst} {{ note }} }}")),
        ("5,000-digit BigInt", q(f"{{ {lst}(big: {'9' * 5000}) {{ id }} }}")),
        ("21-digit BigInt", q(f"{{ {lst}(big: 999999999999999999999) {{ id }} }}")),
        ("Int variable of 1e30", q(f"query($n: Int) {{ {lst}(limit: $n) {{ id }} }}", variables={"n": 1e30})),
        ("text for an Int", q(f"query($n: Int) {{ {lst}(limit: $n) {{ id }} }}", variables={"n": "5"})),
        ("selections 5,000 deep", q("{" + f" {lst} {{" * 5000 + " id" + " }" * 5000 + " }")),
        ("selections 50,000 deep", q("{" * 50000 + "}" * 50000)),
        ("lists 5,000 deep", q(f"{{ {lst}(limit: {'[' * 5000}1{']' * 5000}) {{ id }} }}")),
        ("JSON literal 900 deep", q(f'mutation {{ {create}(input: {{id: 7, doc: {"[" * 900}1{"]" * 900}}}) {{ id }} }}')),
    ]


def test_graphql_requests_over_a_limit_are_refused_before_they_run(web_kinds):
    server, running = web_kinds
    r, plan = running["graphql"]
    for what, body in graphql_attacks(plan):
        status, text = send(r, "POST", "/graphql", json.dumps(body).encode(), [("Content-Type", "application/json")])
        assert status == 400 and json.loads(text)["errors"], (what, status, text[:300])
    lst = plan["resources"][0]["graphql"]["list"]
    fine = {"query": f"query($n: Int) {{ {lst}(limit: $n) {{ id note }} }}", "variables": {"n": 5}}
    status, text = send(r, "POST", "/graphql", json.dumps(fine).encode(), [("Content-Type", "application/json")])
    assert status == 200 and json.loads(text)["data"][lst] == [{"id": 1, "note": "alive"}]
    canary_alive(server)


@pytest.fixture(scope="module")
def two_tables(gen_sc, target):
    """A REST bundle over the canary and one more table, on a pool of two connections."""
    server = target
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    result = gen_sc.call("gen.generate", {"api_type": "rest", "table_names": ["canary", "orders"],
                                          "schemas": [schema] * 2, "bundle_name": "attack pool"})
    return server, result["source_path"]


def test_a_locked_table_answers_in_bounded_time_and_holds_no_other(two_tables):
    server, source = two_tables
    env = dict(db_env(server), DB_POOL_SIZE="2", DB_STATEMENT_TIMEOUT_MS="4000", DB_POOL_TIMEOUT_MS="4000")
    with Running(source, env) as api:
        assert api.request("GET", "/api/canary")[0] == 200
        locker = server.admin(db="shop")
        try:
            cur = locker.cursor()
            cur.execute("BEGIN; LOCK TABLE canary IN ACCESS EXCLUSIVE MODE" if server.engine == "postgres"
                        else "LOCK TABLES canary WRITE")
            done = []
            waiting = [threading.Thread(target=lambda: done.append(api.request("GET", "/api/canary")[0]))
                       for _ in range(3)]
            for t in waiting:
                t.start()
            status, _, body = api.request("GET", "/api/orders?per_page=1")
            assert status == 200 and body["data"], body
            assert len(done) < 3  # the other table was answered while the locked one still waited
            for t in waiting:
                t.join(60)
            assert sorted(done) and all(s in (503, 504) for s in done), done
        finally:
            locker.rollback() if server.engine == "postgres" else locker.cursor().execute("UNLOCK TABLES")
            locker.close()
        assert api.request("GET", "/api/canary")[0] == 200


def _closed(sock, within):
    """Whether the server closes `sock` within `within` seconds."""
    sock.settimeout(within)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def test_idle_and_trickling_connections_are_closed_and_normal_requests_served(two_tables):
    server, source = two_tables
    env = dict(db_env(server), VELQUOR_MAX_CONNECTIONS="40", VELQUOR_HEAD_TIMEOUT_S="2")
    with Running(source, env) as api:
        idle = [socket.create_connection(("127.0.0.1", api.port)) for _ in range(100)]
        trickle = [socket.create_connection(("127.0.0.1", api.port)) for _ in range(10)]
        try:
            for s in trickle:
                s.sendall(b"GET /api/canary HTTP/1.1\r\n")
            assert api.request("GET", "/api/canary")[0] == 200  # many held sockets keep nobody out
            for i in range(6):  # one header line every half second: later than the head deadline
                time.sleep(0.5)
                for s in trickle:
                    try:
                        s.sendall(f"X-Slow-{i}: 1\r\n".encode())
                    except OSError:
                        pass
            assert all(_closed(s, 20) for s in trickle)
            assert all(_closed(s, 20) for s in idle)
            assert api.request("GET", "/api/canary")[0] == 200
        finally:
            for s in idle + trickle:
                s.close()


def _children(pid):
    out = set()
    for task in os.listdir(f"/proc/{pid}/task"):  # a thread's children are listed under it
        with open(f"/proc/{pid}/task/{task}/children") as f:
            out |= {int(p) for p in f.read().split()}
    return out


@pytest.mark.parametrize("kind", ["rest", "grpc"])
def test_a_killed_worker_is_replaced(gen_sc, two_tables, kind):
    server, source = two_tables
    if kind == "grpc":
        schema = "public" if server.engine == "postgres" else "shop"
        source = gen_sc.call("gen.generate", {"api_type": "grpc", "table_name": "canary", "schema": schema,
                                              "bundle_name": "attack keeper"})["source_path"]
    with Running(source, dict(db_env(server), VELQUOR_WORKERS="3")) as api:
        workers = _children(api.proc.pid)
        assert len(workers) == 2
        victim = min(workers)
        os.kill(victim, signal.SIGKILL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            now = _children(api.proc.pid)
            if len(now) == 2 and victim not in now:
                break
            time.sleep(0.2)
        assert len(now) == 2 and victim not in now, now
        if kind == "rest":
            for _ in range(6):
                assert api.request("GET", "/api/canary")[0] == 200
        assert "starting another" in api.stop()

def deep(n):
    return "[" * n + "]" * n


# (engines, method, path, body): each a 400, never a 500, and nothing written
REST_BAD_INPUT = [
    (None, "GET", "/api/canary?page=%C2%B2", None),
    (None, "GET", "/api/canary?per_page=%D9%A3", None),  # an Arabic-Indic three
    (None, "GET", "/api/canary?page=" + "9" * 5000, None),
    (None, "GET", "/api/canary?page=999999999999999999999", None),
    (None, "GET", "/api/canary?page=2147483648", None),
    (None, "POST", "/api/canary", deep(50_000)),
    (None, "POST", "/api/canary", '{"id": 9, "doc": ' + deep(100_000) + "}"),
    (None, "POST", "/api/canary", '{"id": 9, "ratio": NaN}'),
    (None, "POST", "/api/canary", '{"id": 9, "ratio": -Infinity}'),
    (None, "POST", "/api/canary", '{"id": 9, "amount": "sNaN"}'),
    (None, "POST", "/api/canary", '{"id": 9, "big": ' + "9" * 5000 + "}"),
    ("mysql", "POST", "/api/canary", '{"id": 9, "ratio": "NaN"}'),
    ("mysql", "POST", "/api/canary", '{"id": 9, "amount": "NaN"}'),
    ("mysql", "POST", "/api/canary", '{"id": 9, "ratio": "Infinity"}'),
    (None, "PATCH", "/api/canary/1", '{"amount": "sNaN"}'),
]


def test_bad_rest_input_is_a_400(web_kinds):
    server, running = web_kinds
    rest = running["rest"][0]
    for engine, method, path, body in REST_BAD_INPUT:
        if engine not in (None, server.engine):
            continue
        status, text = send(rest, method, path, (body or "").encode(), [("Content-Type", "application/json")])
        assert status == 400, (method, path[:60], (body or "")[:60], status, text[:200])
    canary_alive(server)


def test_tokens_with_unknown_critical_extensions_are_refused(gen_sc, target):
    import jwt

    server = target
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    policy = {"attribute_schema": [], "masks_by_table": {},
              "rules": [{"effect": "allow", "action": ["search"], "resource": {"table": ["canary"]},
                         "conditions": [{"attr": "subject.role", "op": "in", "value": ["reader"]}]}]}
    schema = "public" if server.engine == "postgres" else "shop"
    result = gen_sc.call("gen.generate", {"api_type": "rest", "table_name": "canary", "schema": schema,
                                          "bundle_name": "attack jwt", "abac_policy": policy})
    secret = "attack-secret-0123456789abcdef-xyz"
    with Running(result["source_path"], dict(db_env(server), VELQUOR_JWT_SECRET=secret,
                                             VELQUOR_JWT_ALGORITHMS="HS256")) as api:
        claims = {"sub": "a", "role": "reader", "exp": int(time.time()) + 600}
        plain = jwt.encode(claims, secret, algorithm="HS256")
        crit = jwt.encode(claims, secret, algorithm="HS256", headers={"crit": ["x-unknown"], "x-unknown": 1})
        assert api.request("GET", "/api/canary", headers={"Authorization": f"Bearer {plain}"})[0] == 200
        assert api.request("GET", "/api/canary", headers={"Authorization": f"Bearer {crit}"})[0] == 401


def test_bad_soap_and_grpc_input_is_the_clients_fault(web_kinds, gen_sc, tmp_path):
    import grpc
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    from sidecar.tests.test_gen_grpc import protoc

    server, running = web_kinds
    soap, plan = running["soap"]
    t = plan["soap"]["tables"][0]
    fields = t["fields"]
    env = ('<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>{}</soap:Body>'
           '</soap:Envelope>')
    create = f"<Create{t['type']} xmlns=\"urn:x\"><{fields['id']}>9</{fields['id']}><{fields['doc']}>{{}}</{fields['doc']}>"\
             f"</Create{t['type']}>"
    attrs = "<x " + " ".join(f'a{i}="1"' for i in range(90_000)) + "/>"
    for body in (env.format(create.format(deep(100_000))), env.format(create.format('{"a": NaN}')), env.format(attrs)):
        status, text = send(soap, "POST", "/soap", body.encode(), [("Content-Type", "text/xml")])
        assert status == 500 and "soap:Client" in text, (body[:80], text[:300])
    schema = "public" if server.engine == "postgres" else "shop"
    result = gen_sc.call("gen.generate", {"api_type": "grpc", "table_name": "canary", "schema": schema,
                                          "bundle_name": "attack grpc"})
    # the engines' bundles share names: their messages live in a pool of this test's own
    proto = os.path.basename(glob.glob(os.path.join(result["source_path"], "*.proto"))[0])
    protoc(result["source_path"], str(tmp_path), proto, descriptor=str(tmp_path / "file.pb"))
    files = descriptor_pb2.FileDescriptorSet.FromString((tmp_path / "file.pb").read_bytes())
    pool = descriptor_pool.DescriptorPool()
    for f in files.file:
        pool.Add(f)
    service = pool.FindFileByName(proto).services_by_name
    svc = next(iter(service.values()))
    method = svc.methods_by_name["Create"]
    factory = message_factory.MessageFactory(pool)
    req, resp = factory.GetPrototype(method.input_type), factory.GetPrototype(method.output_type)
    with Running(result["source_path"], db_env(server)) as api, grpc.insecure_channel(f"127.0.0.1:{api.port}") as ch:
        call = ch.unary_unary(f"/{svc.full_name}/Create", request_serializer=req.SerializeToString,
                              response_deserializer=resp.FromString)
        for doc in (deep(100_000), '{"a": Infinity}'):
            with pytest.raises(grpc.RpcError) as err:
                call(req(id=9, doc=doc))
            assert err.value.code() == grpc.StatusCode.INVALID_ARGUMENT, err.value.details()
    canary_alive(server)


def test_names_holding_percent_signs_are_served(gen_sc, target):
    server = target
    if server.engine == "postgres":
        admin(server, 'SET ROLE velquor; DROP TABLE IF EXISTS "pct%tab"; CREATE TABLE "pct%tab" ("c%s" int PRIMARY KEY,'
                      ' "v%d" text); INSERT INTO "pct%tab" VALUES (1, \'one\')')
    else:
        admin(server, "DROP TABLE IF EXISTS shop.`pct%tab`")
        admin(server, "CREATE TABLE shop.`pct%tab` (`c%s` int PRIMARY KEY, `v%d` text)")
        admin(server, "INSERT INTO shop.`pct%tab` VALUES (1, 'one')")
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    result = gen_sc.call("gen.generate", {"api_type": "rest", "table_name": "pct%tab", "schema": schema,
                                          "bundle_name": "attack pct"})
    plan = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))
    seg = plan["resources"][0]["segment"]
    pub = {c["name"]: c["public"] for c in plan["resources"][0]["columns"]}
    with Running(result["source_path"], db_env(server)) as api:
        status, _, body = api.request("GET", f"/api/{seg}")
        assert status == 200 and body["data"] == [{pub["c%s"]: 1, pub["v%d"]: "one"}], body
        assert api.request("POST", f"/api/{seg}", {pub["c%s"]: 2, pub["v%d"]: "two"})[0] == 201
        status, _, body = api.request("GET", f"/api/{seg}/2")
        assert status == 200 and body[pub["v%d"]] == "two"
        assert api.request("DELETE", f"/api/{seg}/2")[0] == 204
