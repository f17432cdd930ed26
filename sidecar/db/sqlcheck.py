"""Admits one read-only query statement and nothing else.

A read-only transaction alone does not hold everywhere (MariaDB commits DDL implicitly
inside one), so the text is tokenized with the engine's quoting and comment rules and only
a single SELECT-like statement without write keywords passes."""
import re

from sidecar.errors import MethodError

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


def refuse(reason):
    return MethodError("db.query_failed", reason)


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
                raise refuse("executable comments are not accepted in a preview")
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
                raise refuse("unterminated quoted identifier")
            out.append(("quoted", q[i:j + 1], i))
            i = j + 1
        elif c == "$" and dialect == "postgres" and (m := _DOLLAR.match(q, i)):
            end = q.find(m.group(0), m.end())
            if end < 0:
                raise refuse("unterminated dollar-quoted text")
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
    raise refuse("unterminated comment")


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
    raise refuse("unterminated quoted text")


def _oracle_q(q, i):
    if i + 1 >= len(q):
        raise refuse("unterminated quoted text")
    opener = q[i + 1]
    closer = {"[": "]", "(": ")", "{": "}", "<": ">"}.get(opener, opener)
    end = q.find(closer + "'", i + 2)
    if end < 0:
        raise refuse("unterminated quoted text")
    return end + 2


def check_read_only(query, dialect):
    """The single statement of `query` without trailing semicolons; refuses anything else."""
    if not isinstance(query, str):
        raise MethodError("sidecar.invalid_params", "query must be text")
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
        raise refuse("the query is empty")
    if len(statements) > 1:
        raise refuse("only one statement can be previewed; the query holds several")
    stmt = statements[0]
    words = [t[1].upper() for t in stmt if t[0] == "word"]
    first = next((t for t in stmt if t[0] != "punct" or t[1] != "("), None)
    if first is None or first[0] != "word" or first[1].upper() not in STARTERS[dialect]:
        raise refuse("only a read-only query (such as SELECT or WITH … SELECT) can be previewed")
    if first[1].upper() == "EXPLAIN":
        rest = [w for w in words[1:] if w not in EXPLAIN_OPTIONS]
        if not rest or rest[0] not in STARTERS[dialect] - {"EXPLAIN", "SHOW", "DESCRIBE", "DESC"}:
            raise refuse("only EXPLAIN of a read-only query can be previewed")
    bad = sorted(set(words) & FORBIDDEN)
    if bad:
        raise refuse(f"the query contains {bad[0]}, which is not allowed in a read-only preview")
    start, end = stmt[0][2], stmt[-1][2] + len(stmt[-1][1])
    return query[start:end]
