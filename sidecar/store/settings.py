"""Small named values of the store, kept as JSON text."""
import json


def get(conn, key, default=None):
    row = conn.execute("SELECT value FROM settings WHERE key = ?", (key,)).fetchone()
    return default if row is None else json.loads(row[0])


def put(conn, key, value):
    conn.execute("INSERT INTO settings (key, value) VALUES (?, ?)"
                 " ON CONFLICT (key) DO UPDATE SET value = excluded.value", (key, json.dumps(value)))


def delete(conn, key):
    conn.execute("DELETE FROM settings WHERE key = ?", (key,))
