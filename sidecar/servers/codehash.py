"""The hash of a bundle's generated code, its snapshot at a server's start, and the diff since.

The hash is sha256 over the sorted relative paths and bytes of `generated/`. Byte-code caches
that the running server writes there are not code and are left out."""
import difflib
import hashlib
import os
import threading

_SKIP_DIRS = {"__pycache__"}
_SKIP_SUFFIXES = (".pyc",)

_cache = {}  # root -> (signature, hash)
_cache_lock = threading.Lock()


def _files(root):
    """(relative path, full path, size, mtime_ns) of every file, sorted by relative path."""
    out = []
    for dirpath, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in _SKIP_DIRS]
        for n in names:
            if n.endswith(_SKIP_SUFFIXES):
                continue
            full = os.path.join(dirpath, n)
            try:
                st = os.stat(full, follow_symlinks=False)
            except OSError:
                continue
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            out.append((rel, full, st.st_size, st.st_mtime_ns))
    out.sort()
    return out


def _digest(contents):
    h = hashlib.sha256()
    for rel, data in contents:
        # Lengths keep one file's path and bytes from running into the next one's.
        raw = rel.encode("utf-8", "surrogateescape")
        h.update(len(raw).to_bytes(8, "big") + raw + len(data).to_bytes(8, "big"))
        h.update(data)
    return h.hexdigest()


def _read(files):
    contents = []
    for rel, full, _, _ in files:
        try:
            with open(full, "rb") as f:
                contents.append((rel, f.read()))
        except OSError:
            continue
    return contents


def snapshot(root):
    """(hash, {relative path: bytes}) of the code as it is now; the hash is cached as well."""
    files = _files(root)
    contents = _read(files)
    digest = _digest(contents)
    with _cache_lock:
        _cache[root] = (tuple((f[0], f[2], f[3]) for f in files), digest)
    return digest, dict(contents)


def current_hash(root):
    """The hash now, read again only when a path, size or mtime under `root` changed."""
    files = _files(root)
    signature = tuple((f[0], f[2], f[3]) for f in files)
    with _cache_lock:
        hit = _cache.get(root)
    if hit is not None and hit[0] == signature:
        return hit[1]
    digest = _digest(_read(files))
    with _cache_lock:
        _cache[root] = (signature, digest)
    return digest


def _text(data):
    try:
        lines = data.decode("utf-8").splitlines(keepends=True)
    except UnicodeDecodeError:
        return None
    if lines and not lines[-1].endswith("\n"):
        lines[-1] += "\n"
    return lines


def diff(before, root):
    """{relative path: unified diff} between a snapshot and the code now; {} when equal."""
    after = dict(_read(_files(root)))
    out = {}
    for rel in sorted(before.keys() | after.keys()):
        old, new = before.get(rel), after.get(rel)
        if old == new:
            continue
        a, b = _text(old or b""), _text(new or b"")
        if a is None or b is None:
            out[rel] = f"Binary files a/{rel} and b/{rel} differ\n"
            continue
        out[rel] = "".join(difflib.unified_diff(
            a, b, "/dev/null" if old is None else f"a/{rel}", "/dev/null" if new is None else f"b/{rel}"))
    return out
