"""Listing and reading files, confined to the bundle folders."""
import os
import stat

from sidecar.errors import MethodError
from sidecar.paths import confined, within
from sidecar.registry import method

MAX_TEXT = 2 * 1024 * 1024
MAX_ENTRIES = 10000


def _confined(params):
    return confined(params.get("path") if isinstance(params, dict) else None)


def _os_error(exc):
    if isinstance(exc, FileNotFoundError):
        return MethodError("fs.not_found", "no such file or folder")
    if isinstance(exc, PermissionError):
        return MethodError("fs.permission_denied", "permission denied")
    if isinstance(exc, NotADirectoryError):
        return MethodError("fs.not_a_directory", "not a folder")
    return MethodError("fs.io_error", exc.strerror or type(exc).__name__)


@method("fs.list_dir")
def list_dir(params):
    real, _ = _confined(params)
    try:
        with os.scandir(real) as it:
            entries = []
            for e in it:
                if len(entries) >= MAX_ENTRIES:
                    raise MethodError("fs.too_many_entries", f"the folder holds more than {MAX_ENTRIES} entries")
                # A link is listed as a file and never followed.
                entries.append({"name": e.name, "path": os.path.join(real, e.name),
                                "is_dir": e.is_dir(follow_symlinks=False)})
    except OSError as exc:
        raise _os_error(exc) from None
    entries.sort(key=lambda e: (not e["is_dir"], e["name"]))
    return {"path": real, "entries": entries}


@method("fs.read_text_file")
def read_text_file(params):
    real, roots = _confined(params)
    try:
        fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as exc:
        raise _os_error(exc) from None
    try:
        st = os.fstat(fd)
        # Checked again on the open file, so a link swapped in after the check is not read.
        if not within(os.path.realpath(f"/proc/self/fd/{fd}"), roots):
            raise MethodError("fs.outside_allowed", "path is outside the folders of generated bundles")
        if not stat.S_ISREG(st.st_mode):
            raise MethodError("fs.not_a_file", "not a regular file")
        if st.st_size > MAX_TEXT:
            raise MethodError("fs.too_large", f"the file is larger than {MAX_TEXT} bytes")
        with os.fdopen(os.dup(fd), "rb") as f:
            data = f.read(MAX_TEXT + 1)
    finally:
        os.close(fd)
    if len(data) > MAX_TEXT:
        raise MethodError("fs.too_large", f"the file is larger than {MAX_TEXT} bytes")
    try:
        content = data.decode("utf-8")
    except UnicodeDecodeError:
        raise MethodError("fs.not_text", "the file is not UTF-8 text") from None
    return {"path": real, "content": content, "size": len(data)}
