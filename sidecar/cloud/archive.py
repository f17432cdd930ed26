"""Unpacking an archive from elsewhere, and packing a bundle folder.

Unpacking refuses what could escape or exhaust the target: absolute paths, "..", backslashes,
links, devices and other special files, too many entries, too many bytes, and members that
expand more than MAX_RATIO times. Sizes are counted as the bytes come out, never taken
from the archive's own headers."""
import io
import os
import stat
import zipfile

from sidecar.errors import MethodError

MAX_ENTRIES = 5000
MAX_TOTAL = 256 * 1024 * 1024
MAX_RATIO = 200
_CHUNK = 1 << 16


def _refuse(reason):
    return MethodError("pickup.unsafe_archive", reason)


def _member_path(info):
    name = info.filename
    if "\\" in name or "\x00" in name or name.startswith("/") or (len(name) > 1 and name[1] == ":"):
        raise _refuse("the archive holds an absolute or malformed path")
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if any(p == ".." for p in parts):
        raise _refuse('the archive holds a path with ".."')
    kind = stat.S_IFMT(info.external_attr >> 16)  # 0: the archiver recorded no file type
    if kind not in (0, stat.S_IFREG, stat.S_IFDIR):
        raise _refuse("the archive holds a link or a special file")
    return parts


def unpack(data, target):
    """Unpacks zip bytes into the new folder `target`; gives the list of files written."""
    try:
        zf = zipfile.ZipFile(io.BytesIO(data))
    except zipfile.BadZipFile:
        raise MethodError("pickup.bad_archive", "the download is not a zip archive") from None
    infos = zf.infolist()
    if len(infos) > MAX_ENTRIES:
        raise _refuse(f"the archive holds more than {MAX_ENTRIES} entries")
    plan = [(info, _member_path(info)) for info in infos]
    os.makedirs(target, mode=0o755)
    try:
        return _write(zf, plan, target)
    except OSError:
        raise _refuse("the archive's paths collide") from None


def _write(zf, plan, target):
    written, total = [], 0
    for info, parts in plan:
        if not parts:
            continue
        dest = os.path.join(target, *parts)
        if info.is_dir():
            os.makedirs(dest, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        size = 0
        try:
            with zf.open(info) as src, open(dest, "xb") as out:
                while chunk := src.read(_CHUNK):
                    size += len(chunk)
                    total += len(chunk)
                    if total > MAX_TOTAL:
                        raise _refuse("the archive expands beyond its size limit")
                    if size > _CHUNK and size > MAX_RATIO * max(info.compress_size, 1):
                        raise _refuse("an archive member expands beyond its compression limit")
                    out.write(chunk)
        except FileExistsError:
            raise _refuse("the archive holds one path twice") from None
        except (zipfile.BadZipFile, EOFError, NotImplementedError, RuntimeError) as exc:
            raise MethodError("pickup.bad_archive", f"the archive is damaged ({type(exc).__name__})") from None
        written.append("/".join(parts))
    return written


def pack(folder):
    """A zip of the regular files under `folder` (links are not followed)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    zf.write(path, os.path.relpath(path, folder))
    return buf.getvalue()
