"""Admits one read-only query statement and nothing else.

A read-only transaction alone does not hold everywhere (MariaDB commits DDL implicitly
inside one, a function call can read server files, change the role or take a lock that
outlives the transaction), so the text is tokenized with the engine's quoting and comment
rules and only a single SELECT-like statement passes, without write keywords and without
calls of the functions that reach outside the statement."""
import re


class Refused(ValueError):
    """The reason a statement is not admitted."""


STARTERS = {
    "postgres": {"SELECT", "WITH", "VALUES", "TABLE", "EXPLAIN"},
    "mysql": {"SELECT", "WITH", "VALUES", "TABLE", "EXPLAIN", "SHOW", "DESCRIBE", "DESC"},
    "tsql": {"SELECT", "WITH", "VALUES"},
    "oracle": {"SELECT", "WITH"},
    "partiql": {"SELECT"},
}
# Words that put a write inside an admitted statement (data-modifying CTEs, SELECT … INTO,
# INTO OUTFILE, FOR UPDATE). All are reserved words, so no unquoted identifier is refused by them.
FORBIDDEN = {"INSERT", "UPDATE", "DELETE", "MERGE", "UPSERT", "INTO"}
EXPLAIN_OPTIONS = {"ANALYZE", "VERBOSE", "EXTENDED", "PARTITIONS", "COSTS", "BUFFERS", "FORMAT", "JSON", "TEXT",
                   "XML", "YAML", "TRADITIONAL", "TREE", "=", "SETTINGS", "WAL", "TIMING", "SUMMARY", "TRUE",
                   "FALSE", "ON", "OFF", "GENERIC_PLAN"}
_WORD = re.compile(r"[A-Za-z0-9_$@#\u0080-\uffff]+")
_DOLLAR = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$")




def _tokens(q, dialect):
    """(kind, text, start) with kind word, quoted, string, punct or semi; comments dropped."""
    i, n = 0, len(q)
    out = []
    while i < n:
        c = q[i]
        nxt = q[i + 1] if i + 1 < n else ""
        if c.isspace():
            i += 1
        elif c == "-" and nxt == "-" and (dialect != "mysql" or i + 2 >= n or q[i + 2].isspace()):
            j = q.find("\n", i)
            i = n if j < 0 else j + 1
        elif c == "#" and dialect == "mysql":
            j = q.find("\n", i)
            i = n if j < 0 else j + 1
        elif c == "/" and nxt == "*":
            if dialect == "mysql" and (q.startswith("/*!", i) or q.startswith("/*M!", i)):
                raise Refused("executable comments are not accepted")
            i = _skip_block_comment(q, i, nested=dialect == "postgres")
        elif c == "'":
            prev = out[-1] if out else None
            escapes = dialect == "mysql" or (
                prev and prev[0] == "word" and prev[1].upper() == "E" and prev[2] + 1 == i)
            if dialect == "oracle" and prev and prev[0] == "word" and prev[1].upper() in ("Q", "NQ") \
                    and prev[2] + len(prev[1]) == i:
                j = _oracle_q(q, i)
            else:
                j = _close_quote(q, i, "'", escapes)
            out.append(("string", q[i:j], i))
            i = j
        elif c == '"' or (c == "`" and dialect == "mysql"):
            j = _close_quote(q, i, c, dialect == "mysql")
            out.append(("quoted", q[i:j], i))
            i = j
        elif c == "[" and dialect == "tsql":
            j = q.find("]", i + 1)
            while j >= 0 and q.startswith("]]", j):
                j = q.find("]", j + 2)
            if j < 0:
                raise Refused("unterminated quoted identifier")
            out.append(("quoted", q[i:j + 1], i))
            i = j + 1
        elif c == "$" and dialect == "postgres" and (m := _DOLLAR.match(q, i)):
            end = q.find(m.group(0), m.end())
            if end < 0:
                raise Refused("unterminated dollar-quoted text")
            out.append(("string", q[i:end + len(m.group(0))], i))
            i = end + len(m.group(0))
        elif m := _WORD.match(q, i):
            out.append(("word", m.group(0), i))
            i = m.end()
        elif c == ";":
            out.append(("semi", c, i))
            i += 1
        else:
            out.append(("punct", c, i))
            i += 1
    return out


def _skip_block_comment(q, i, nested):
    depth, j = 0, i
    while j < len(q):
        if q.startswith("/*", j):
            depth = depth + 1 if (nested or depth == 0) else depth
            j += 2
        elif q.startswith("*/", j):
            depth -= 1
            j += 2
            if depth == 0:
                return j
        else:
            j += 1
    raise Refused("unterminated comment")


def _close_quote(q, i, quote, backslash):
    j = i + 1
    while j < len(q):
        c = q[j]
        if backslash and c == "\\":
            j += 2
        elif c == quote:
            if q.startswith(quote * 2, j):
                j += 2
            else:
                return j + 1
        else:
            j += 1
    raise Refused("unterminated quoted text")


def _oracle_q(q, i):
    if i + 1 >= len(q):
        raise Refused("unterminated quoted text")
    opener = q[i + 1]
    closer = {"[": "]", "(": ")", "{": "}", "<": ">"}.get(opener, opener)
    end = q.find(closer + "'", i + 2)
    if end < 0:
        raise Refused("unterminated quoted text")
    return end + 2


# Functions that reach past one read-only statement: server files, programs, the session's
# role and settings, locks and messages that outlive the transaction, other sessions, SQL run
# from text (which no check of this text would see), sequences. Time is bounded by the
# statement timeout, not here. Matched as calls only, so a
# column of the same name stays usable.
DENIED_CALLS = {
    "postgres": {
        "set_config", "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema", "cursor_to_xml",
        "cursor_to_xmlschema", "ts_stat", "ts_rewrite", "pg_notify", "pg_reload_conf", "pg_rotate_logfile",
        "pg_promote", "pg_terminate_backend", "pg_cancel_backend", "pg_read_file", "pg_read_binary_file",
        "pg_stat_file", "pg_import_system_collations", "pg_log_backend_memory_contexts", "nextval", "setval",
        "txid_current", "pg_current_xact_id",
    },
    "mysql": {
        "load_file", "get_lock", "release_lock", "release_all_locks", "master_pos_wait", "master_gtid_wait",
        "source_pos_wait", "sys_exec", "sys_eval", "nextval", "setval", "lastval",
    },
}
DENIED_PREFIXES = {
    "postgres": ("pg_advisory", "pg_try_advisory", "lo_", "dblink", "pg_ls_", "pg_file_", "pg_logical_",
                 "pg_replication_", "pg_create_", "pg_drop_", "pg_stat_reset", "pg_backup_", "pg_start_backup",
                 "pg_stop_backup", "pg_switch_", "pg_wal_", "pg_copy_"),
    "mysql": (),
}
_ASCII_SPACE = " \t\n\r\f\v"


def _name(tok):
    """The lowercased name of a word or quoted-identifier token."""
    text = tok[1]
    if tok[0] == "quoted":
        text = text[1:-1]
    return text.lower()


def _calls(stmt, dialect):
    """The first denied function call of a statement's tokens, or None."""
    denied, prefixes = DENIED_CALLS.get(dialect, set()), DENIED_PREFIXES.get(dialect, ())
    for t, nxt in zip(stmt, stmt[1:]):
        if t[0] in ("word", "quoted") and nxt[:2] == ("punct", "("):
            name = _name(t)
            if name in denied or name.startswith(prefixes):
                return name
    return None


def read_only_statement(query, dialect, what="query"):
    """The single statement of `query` without trailing semicolons; raises Refused otherwise."""
    if not isinstance(query, str):
        raise Refused(f"the {what} must be text")
    odd = next((c for c in query if c.isspace() and c not in _ASCII_SPACE), None)
    if odd is not None:
        # The engines do not agree with us on which characters separate words.
        raise Refused(f"the {what} holds the space character U+{ord(odd):04X}; use plain spaces")
    toks = _tokens(query, dialect)
    statements, current = [], []
    for t in toks:
        if t[0] == "semi":
            if current:
                statements.append(current)
            current = []
        else:
            current.append(t)
    if current:
        statements.append(current)
    if not statements:
        raise Refused(f"the {what} is empty")
    if len(statements) > 1:
        raise Refused(f"only one statement is accepted; the {what} holds several")
    stmt = statements[0]
    words = [t[1].upper() for t in stmt if t[0] == "word"]
    first = next((t for t in stmt if t[0] != "punct" or t[1] != "("), None)
    if first is None or first[0] != "word" or first[1].upper() not in STARTERS[dialect]:
        raise Refused("only a read-only query (such as SELECT or WITH … SELECT) is accepted")
    if first[1].upper() == "EXPLAIN":
        rest = [w for w in words[1:] if w not in EXPLAIN_OPTIONS]
        if not rest or rest[0] not in STARTERS[dialect] - {"EXPLAIN", "SHOW", "DESCRIBE", "DESC"}:
            raise Refused("only EXPLAIN of a read-only query is accepted")
    bad = sorted(set(words) & FORBIDDEN)
    if bad:
        raise Refused(f"the {what} contains {bad[0]}, which a read-only query may not hold")
    call = _calls(stmt, dialect)
    if call:
        raise Refused(f"the {what} calls {call}(), which reaches outside a read-only query")
    for a, b, c in zip(stmt, stmt[1:], stmt[2:] + [None]):
        if dialect == "mysql" and a[:2] == ("punct", ":") and b[:2] == ("punct", "=") and b[2] == a[2] + 1:
            raise Refused(f"the {what} assigns a variable (:=), which outlives the query")
        if dialect == "mysql" and a[0] == "word" and a[1].upper() == "NEXT" and b[0] == "word" \
                and b[1].upper() == "VALUE":
            raise Refused(f"the {what} takes a sequence's next value, which a read-only query may not")
        if dialect == "postgres" and a[0] == "word" and a[1].upper() == "U" and b[:2] == ("punct", "&") \
                and c is not None and c[0] == "quoted":
            raise Refused(f"the {what} holds a Unicode-escaped name; write the name plainly")
    start, end = stmt[0][2], stmt[-1][2] + len(stmt[-1][1])
    return query[start:end]
