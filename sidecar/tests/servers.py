"""Real PostgreSQL and MariaDB servers on loopback for the tests (and the benchmarks).

Each engine runs twice from one initialised data folder: once with TLS (a self-signed
certificate made here) and once without. The servers run as the packages' unprivileged
users, with folders of their own under one temp dir, on free loopback ports."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

PG_BIN = "/usr/lib/postgresql/15/bin"
APP_USER = "velquor"
APP_PASSWORD = "app-pass-7f3k"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def _chown_tree(path, user):
    shutil.chown(path, user, user)
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            shutil.chown(os.path.join(root, name), user, user)


def _wait(connect, proc, what, limit=60):
    deadline = time.monotonic() + limit
    while True:
        if proc.poll() is not None:
            raise RuntimeError(f"{what} exited during startup")
        try:
            connect().close()
            return
        except Exception:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def make_cert(folder, user):
    """A self-signed certificate for 127.0.0.1/localhost, readable by the server's user only."""
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
          "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"])
    _chown_tree(folder, user)
    os.chmod(key, 0o600)
    return cert, key


class Server:
    def __init__(self, engine, port, tls, proc, cert=None):
        self.engine, self.port, self.tls, self.proc, self.cert = engine, port, tls, proc, cert

    def params(self, **over):
        p = {"host": "127.0.0.1", "port": str(self.port), "database": "shop",
             "username": APP_USER, "password": APP_PASSWORD}
        p.update(over)
        return p

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Servers:
    """Starts the engines lazily, once; `stop` ends them all."""

    def __init__(self, max_connections=50):
        self.max_connections = max_connections
        self.base = tempfile.mkdtemp(prefix="velquor-db-")
        os.chmod(self.base, 0o755)
        self._started = {}

    def get(self, engine, tls):
        key = (engine, tls)
        if key not in self._started:
            starter = {"postgres": self._postgres, "mysql": self._mariadb}[engine]
            for s in starter():
                self._started[(engine, s.tls)] = s
        return self._started[key]

    def stop(self):
        for s in self._started.values():
            s.stop()
        shutil.rmtree(self.base, ignore_errors=True)

    # PostgreSQL

    def _postgres(self):
        root = os.path.join(self.base, "pg")
        os.makedirs(root)
        shutil.chown(root, "postgres", "postgres")
        pwfile = os.path.join(root, "pw")
        with open(pwfile, "w") as f:
            f.write("superpass\n")
        shutil.chown(pwfile, "postgres", "postgres")
        seed = os.path.join(root, "seed")
        _run([f"{PG_BIN}/initdb", "-D", seed, "-U", "postgres", "--pwfile", pwfile, "--auth-local=trust",
              "--auth-host=scram-sha-256", "-E", "UTF8", "--no-sync"], user="postgres", cwd=root)
        cert, key = make_cert(os.path.join(root, "tls"), "postgres")
        servers = []
        for tls in (True, False):
            data = os.path.join(root, "data-tls" if tls else "data-plain")
            _run(["cp", "-a", seed, data])
            port = free_port()
            args = [f"{PG_BIN}/postgres", "-D", data, "-p", str(port), "-k", root,
                    "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off",
                    "-c", "full_page_writes=off", "-c", f"max_connections={self.max_connections}", "-c", "shared_buffers=32MB",
                    "-c", f"ssl={'on' if tls else 'off'}"]
            if tls:
                args += ["-c", f"ssl_cert_file={cert}", "-c", f"ssl_key_file={key}"]
            log = open(os.path.join(root, f"log-{port}"), "wb")
            proc = subprocess.Popen(args, user="postgres", cwd=root, stdout=log, stderr=log)
            servers.append(Server("postgres", port, tls, proc, cert if tls else None))
        import psycopg2

        for s in servers:
            def su(s=s, db="postgres"):
                return psycopg2.connect(host=root, port=s.port, user="postgres", dbname=db)

            _wait(su, s.proc, "postgres")
            c = su()
            c.autocommit = True
            c.cursor().execute(f"CREATE ROLE {APP_USER} LOGIN PASSWORD %s", (APP_PASSWORD,))
            c.cursor().execute(f"CREATE DATABASE shop OWNER {APP_USER}")
            c.close()
            c = su(db="shop")
            c.autocommit = True
            c.cursor().execute(f"SET ROLE {APP_USER}; " + PG_FIXTURE)
            c.close()
            s.admin = su
        return servers

    # MariaDB

    def _mariadb(self):
        root = os.path.join(self.base, "maria")
        os.makedirs(root)
        seed = os.path.join(root, "seed")
        _run(["mariadb-install-db", "--no-defaults", f"--datadir={seed}", "--user=mysql",
              "--auth-root-authentication-method=normal", "--skip-test-db"], cwd=root)
        cert, key = make_cert(os.path.join(root, "tls"), "mysql")
        _chown_tree(root, "mysql")
        servers = []
        for tls in (True, False):
            name = "tls" if tls else "plain"
            data = os.path.join(root, f"data-{name}")
            _run(["cp", "-a", seed, data])
            port = free_port()
            sock = os.path.join(root, f"{name}.sock")
            args = ["mariadbd", "--no-defaults", f"--datadir={data}", f"--port={port}", "--bind-address=127.0.0.1",
                    f"--socket={sock}", f"--pid-file={root}/{name}.pid", f"--log-error={root}/{name}.err",
                    "--skip-name-resolve", "--skip-log-bin", "--innodb-buffer-pool-size=32M",
                    "--innodb-flush-log-at-trx-commit=0", "--innodb-log-file-size=16M"]
            args += [f"--ssl-cert={cert}", f"--ssl-key={key}"] if tls else ["--skip-ssl"]
            proc = subprocess.Popen(args, user="mysql", cwd=root, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            s = Server("mysql", port, tls, proc, cert if tls else None)
            s.sock = sock
            servers.append(s)
        import pymysql

        for s in servers:
            def su(s=s, db=None):
                return pymysql.connect(unix_socket=s.sock, user="root", database=db, autocommit=True)

            _wait(su, s.proc, "mariadb")
            c = su()
            cur = c.cursor()
            cur.execute("CREATE DATABASE shop")
            cur.execute(f"CREATE USER '{APP_USER}'@'%%' IDENTIFIED BY %s", (APP_PASSWORD,))
            cur.execute(f"GRANT ALL ON shop.* TO '{APP_USER}'@'%'")
            cur.execute(f"GRANT ALL ON inventory.* TO '{APP_USER}'@'%'")
            cur.execute("CREATE DATABASE inventory")
            for stmt in MY_FIXTURE.split(";\n"):
                if stmt.strip():
                    cur.execute(stmt)
            c.close()
            s.admin = su
        return servers


PG_FIXTURE = """
CREATE TABLE customers (id serial PRIMARY KEY, name text NOT NULL, email varchar(200),
                        created_at timestamp DEFAULT now(), balance numeric(10,2), tags text[]);
CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer REFERENCES customers(id),
                     total double precision, paid boolean, placed date);
CREATE TABLE audit_log (at timestamptz, message text);
CREATE TABLE "Odd ""Table"" name" ("Mixed Case" integer, "semi;colon" text);
CREATE SCHEMA inventory;
CREATE TABLE inventory.items (sku text PRIMARY KEY, qty integer NOT NULL);
CREATE VIEW paid_orders AS SELECT * FROM orders WHERE paid;
INSERT INTO customers (name, email, balance, tags) VALUES
  ('Ada', 'ada@example.org', 10.50, '{a,b}'), ('Bob', NULL, 0, NULL), ('Cy', 'cy@example.org', -3.25, '{}');
INSERT INTO orders VALUES (1, 1, 9.5, true, '2024-01-02'), (2, 1, 'NaN', false, NULL),
  (3, 2, 1e300, true, '2024-03-04'), (4, 3, 0, false, '2024-05-06');
INSERT INTO audit_log VALUES (now(), 'one'), (now(), 'two');
INSERT INTO "Odd ""Table"" name" VALUES (1, 'x');
INSERT INTO inventory.items VALUES ('A-1', 5);
ANALYZE;
"""

MY_FIXTURE = """
CREATE TABLE shop.customers (id int AUTO_INCREMENT PRIMARY KEY, name varchar(100) NOT NULL, email varchar(200),
                             created_at datetime DEFAULT CURRENT_TIMESTAMP, balance decimal(10,2), photo blob);
CREATE TABLE shop.orders (id int PRIMARY KEY, customer_id int, total double, paid boolean, placed date,
                          FOREIGN KEY (customer_id) REFERENCES shop.customers(id));
CREATE TABLE shop.audit_log (at datetime, message text);
CREATE TABLE shop.`Odd "Table" name` (`Mixed Case` int, `semi;colon` text);
CREATE TABLE inventory.items (sku varchar(20) PRIMARY KEY, qty int NOT NULL);
CREATE VIEW shop.paid_orders AS SELECT * FROM shop.orders WHERE paid;
INSERT INTO shop.customers (name, email, balance, photo) VALUES
  ('Ada', 'ada@example.org', 10.50, x'00ff'), ('Bob', NULL, 0, NULL), ('Cy', 'cy@example.org', -3.25, NULL);
INSERT INTO shop.orders VALUES (1, 1, 9.5, true, '2024-01-02'), (2, 1, 2.5, false, NULL),
  (3, 2, 1e300, true, '2024-03-04'), (4, 3, 0, false, '2024-05-06');
INSERT INTO shop.audit_log VALUES (now(), 'one'), (now(), 'two');
INSERT INTO shop.`Odd "Table" name` VALUES (1, 'x');
INSERT INTO inventory.items VALUES ('A-1', 5);
ANALYZE TABLE shop.customers, shop.orders, shop.audit_log
"""
