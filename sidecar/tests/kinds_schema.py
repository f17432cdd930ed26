"""A schema "kinds" of column types, keys and relation kinds met on real databases, made anew
in the test servers' "shop" database (PostgreSQL) or as a database of its own (MariaDB):
an enum, domains, arrays, full-text and network types, composite keys, a view, a
materialized view never refreshed, a partitioned table, a table the app's login may only
read (MariaDB: in database kinds_ro), and two relations whose derived type names collide (film's list and film_list)."""
from sidecar.tests.servers import APP_USER

PG = """
DROP SCHEMA IF EXISTS kinds CASCADE;
CREATE SCHEMA kinds AUTHORIZATION {user};
SET ROLE {user};
CREATE TYPE kinds.rating AS ENUM ('G', 'PG', 'PG-13', 'R', 'NC-17');
CREATE DOMAIN kinds.year AS integer CHECK (VALUE BETWEEN 1901 AND 2155);
CREATE DOMAIN kinds.label AS text CHECK (VALUE <> '');
CREATE TABLE kinds.film (
  film_id serial PRIMARY KEY, title text NOT NULL, rating kinds.rating DEFAULT 'G', release_year kinds.year,
  label kinds.label, features text[], scores real[], ratings kinds.rating[], fulltext tsvector NOT NULL,
  doc jsonb, meta json, uid uuid, addr inet, net cidr, span interval, blob bytea, price numeric(6,2),
  day date, at timestamptz, tm time, ratio real, secret text, code varchar(5));
CREATE TABLE kinds.film_actor (actor_id int, film_id int, role text, PRIMARY KEY (actor_id, film_id));
CREATE TABLE kinds.payment (payment_id serial, payment_date date, amount numeric(5,2),
                            PRIMARY KEY (payment_date, payment_id)) PARTITION BY RANGE (payment_date);
CREATE TABLE kinds.payment_2024 PARTITION OF kinds.payment FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
CREATE TABLE kinds.payment_2025 PARTITION OF kinds.payment FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
CREATE VIEW kinds.film_list AS SELECT f.film_id, f.title, count(a.actor_id) AS actors
  FROM kinds.film f LEFT JOIN kinds.film_actor a USING (film_id) GROUP BY f.film_id, f.title;
CREATE MATERIALIZED VIEW kinds.rating_counts AS SELECT rating, count(*) AS n FROM kinds.film GROUP BY rating
  WITH NO DATA;
INSERT INTO kinds.film (title, rating, features, scores, fulltext, secret)
  VALUES ('Academy Dinosaur', 'PG', '{{Trailers}}', '{{0.1,0.2}}', 'academy dinosaur', 's3cret');
INSERT INTO kinds.film_actor VALUES (1, 1, 'lead'), (2, 1, 'extra');
INSERT INTO kinds.payment (payment_date, amount) VALUES ('2024-02-01', 1.99), ('2025-03-01', 2.99);
RESET ROLE;
CREATE TABLE kinds.reference (code text PRIMARY KEY, label text);
INSERT INTO kinds.reference VALUES ('a', 'A');
GRANT SELECT ON kinds.reference TO {user};
"""

MY = """
DROP DATABASE IF EXISTS kinds;
CREATE DATABASE kinds;
GRANT ALL ON kinds.* TO '{user}'@'%';
CREATE TABLE kinds.film (
  film_id int AUTO_INCREMENT PRIMARY KEY, title varchar(100) NOT NULL,
  rating enum('G','PG','PG-13','R','NC-17') DEFAULT 'G', features set('Trailers','Commentaries','Deleted Scenes'),
  doc json, release_year year, flag bit(1), bits bit(8), data blob, price decimal(6,2), day date, at datetime,
  ratio float, secret varchar(50), code varchar(5));
CREATE TABLE kinds.film_actor (actor_id int, film_id int, role text, PRIMARY KEY (actor_id, film_id));
CREATE TABLE kinds.payment (payment_id int AUTO_INCREMENT, payment_date date, amount decimal(5,2),
                            PRIMARY KEY (payment_id, payment_date));
CREATE VIEW kinds.film_list AS SELECT f.film_id, f.title, count(a.actor_id) AS actors
  FROM kinds.film f LEFT JOIN kinds.film_actor a ON a.film_id = f.film_id GROUP BY f.film_id, f.title;
INSERT INTO kinds.film (title, rating, features, secret) VALUES ('Academy Dinosaur', 'PG', 'Trailers', 's3cret');
INSERT INTO kinds.film_actor VALUES (1, 1, 'lead'), (2, 1, 'extra');
INSERT INTO kinds.payment (payment_date, amount) VALUES ('2024-02-01', 1.99), ('2025-03-01', 2.99);
DROP DATABASE IF EXISTS kinds_ro;
CREATE DATABASE kinds_ro;
CREATE TABLE kinds_ro.reference (code varchar(5) PRIMARY KEY, label text);
INSERT INTO kinds_ro.reference VALUES ('a', 'A');
GRANT SELECT ON kinds_ro.reference TO '{user}'@'%'
"""

SCHEMA = "kinds"


def make(server):
    """Makes the schema anew on `server` (a tests.servers.Server)."""
    if server.engine == "postgres":
        conn = server.admin(db="shop")
        conn.autocommit = True
        conn.cursor().execute(PG.format(user=APP_USER))
    else:
        conn = server.admin()
        cur = conn.cursor()
        for stmt in MY.format(user=APP_USER).split(";\n"):
            cur.execute(stmt)
    conn.close()


def admin_rows(server, sql):
    conn = server.admin(db="shop")
    try:
        cur = conn.cursor()
        cur.execute(sql)
        rows = cur.fetchall() if cur.description else []
        conn.commit()
        return rows
    finally:
        conn.close()
