"""Bundles on disk: the folder a generated server runs from and its deterministic zip.

Run contract of every bundle (the preview servers and the other generators rely on it):

- `source_path` (the bundle folder) holds `generated/` and `user_code/`. Every HTTP-served
  kind starts as `/usr/bin/python3 <source_path>/generated/serve.py` with the bundle folder as
  working directory.
- Environment: VELQUOR_HOST (default 127.0.0.1), VELQUOR_PORT (the port to bind), optional
  VELQUOR_WORKERS (SO_REUSEPORT processes, default one per processor; previews set 1), optional VELQUOR_READY_FD (an inherited
  pipe's fd: once the server accepts connections it writes "ready <port>\\n" to it and closes
  it; the server then also exits when its standard input reaches end of file); DB_HOST,
  DB_PORT, DB_NAME, DB_USER, DB_PASSWORD, DB_SSLMODE, DB_POOL_SIZE; the VELQUOR_JWT_* settings
  of an API with access rules. Logs go to standard output/error, never a secret.
- `generated/config.json` holds the plan the server reads at run time (api_type, bundle
  name, db kind, tables, columns, keys, mapping, policies, endpoints) and no secret.

Layout under the generations root: `<generation uuid>/bundle/` (source_path) and
`<generation uuid>/bundle.zip` (artifact_path)."""
import hashlib
import io
import os
import shutil
import tempfile
import zipfile

ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def zip_bytes(files):
    """The zip of `files` (relative path -> bytes; a path ending in "/" is a folder): sorted
    entries, fixed times and modes, so equal files give equal bytes."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for path in sorted(files):
            info = zipfile.ZipInfo(path, ZIP_TIME)
            info.create_system = 3
            if path.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, files[path], compresslevel=6)
    return buf.getvalue()


def write(root, generation_id, files):
    """Writes the bundle folder and its zip; answers (source_path, artifact_path, digest, size).
    The folder appears whole or not at all."""
    final = os.path.join(root, generation_id)
    os.makedirs(root, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix=".tmp-", dir=root)
    try:
        bundle = os.path.join(tmp, "bundle")
        for path, data in files.items():
            target = os.path.join(bundle, *path.rstrip("/").split("/"))
            if path.endswith("/"):
                os.makedirs(target, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        archive = zip_bytes(files)
        with open(os.path.join(tmp, "bundle.zip"), "wb") as f:
            f.write(archive)
        os.rename(tmp, final)
    except BaseException:
        shutil.rmtree(tmp, ignore_errors=True)
        raise
    return (os.path.join(final, "bundle"), os.path.join(final, "bundle.zip"), hashlib.sha256(archive).hexdigest(),
            len(archive))
