"""The artifact zips that generations leave: read back for the shell, copied out on request."""
import base64
import os
import re
import stat
import subprocess
import tempfile

from sidecar.errors import MethodError
from sidecar.frames import MAX_LINE

_ARTIFACT = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/bundle\.zip$")
FRAME_ROOM = 4096  # the response frame's own keys around the base64 text
_UNSAFE_NAME = re.compile(r"[^A-Za-z0-9._() -]+")
MAX_NAME = 120


def resolve(root, artifact_path):
    """The real path of an artifact this sidecar produced, or a coded error."""
    if not os.path.isabs(artifact_path):
        raise MethodError("gen.artifact_not_found", "artifact_path must be an absolute path")
    real_root = os.path.realpath(root)
    real = os.path.realpath(artifact_path)
    rel = os.path.relpath(real, real_root)
    if not _ARTIFACT.match(rel.replace(os.sep, "/")):
        raise MethodError("gen.artifact_not_found", "artifact_path is not an artifact of a generation")
    try:
        st = os.stat(real)
    except FileNotFoundError:
        raise MethodError("gen.artifact_not_found", "the artifact no longer exists") from None
    if not stat.S_ISREG(st.st_mode):
        raise MethodError("gen.artifact_not_found", "the artifact is not a regular file")
    return real, st.st_size


def read_base64(root, artifact_path):
    real, size = resolve(root, artifact_path)
    encoded = 4 * ((size + 2) // 3)
    if encoded > MAX_LINE - FRAME_ROOM:
        raise MethodError("gen.artifact_too_large", f"the artifact's base64 text ({encoded} bytes) would not fit"
                          f" a frame of {MAX_LINE} bytes", {"size": size, "limit": MAX_LINE})
    with open(real, "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


def save(root, artifact_path, destination):
    """Copies the artifact to `destination`, which must not exist: written under a temporary
    name beside it, then linked into place, so nothing is ever overwritten or left half-written."""
    real, _ = resolve(root, artifact_path)
    if not os.path.isabs(destination):
        raise MethodError("gen.invalid_destination", "destination must be an absolute path")
    folder = os.path.dirname(destination)
    if not os.path.isdir(folder):
        raise MethodError("gen.invalid_destination", "the destination's folder does not exist")
    if os.path.lexists(destination):
        raise MethodError("gen.destination_exists", "the destination already exists")
    try:
        fd, tmp = tempfile.mkstemp(prefix=".velquor-", suffix=".part", dir=folder)
    except OSError as exc:
        raise MethodError("gen.invalid_destination", f"cannot write in the destination's folder: {exc.strerror}") from None
    try:
        with os.fdopen(fd, "wb") as out, open(real, "rb") as src:
            while chunk := src.read(1 << 20):
                out.write(chunk)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(tmp, 0o644)
        try:
            os.link(tmp, destination)  # fails when the name appeared meanwhile, unlike rename
        except FileExistsError:
            raise MethodError("gen.destination_exists", "the destination already exists") from None
        except OSError as exc:
            raise MethodError("gen.invalid_destination", f"cannot save there: {exc.strerror}") from None
    finally:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
    return destination


def download_dir():
    """The user's download folder: the one xdg-user-dir names, unless it answers the home folder
    itself (no download folder is configured), else ~/Downloads."""
    home = os.path.expanduser("~")
    try:
        named = subprocess.run(["xdg-user-dir", "DOWNLOAD"], capture_output=True, text=True, timeout=10,
                               check=False).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        named = ""
    if named and os.path.isabs(named) and os.path.normpath(named) != os.path.normpath(home):
        return named
    return os.path.join(home, "Downloads")


def _download_name(file_name):
    name = _UNSAFE_NAME.sub("_", os.path.basename(file_name or "")).strip(" .")[:MAX_NAME]
    stem = name[:-4] if name.lower().endswith(".zip") else name
    return (stem or "bundle") + ".zip"


def save_to_downloads(root, artifact_path, file_name=None):
    """Copies the artifact into the user's download folder under a safe form of `file_name`,
    as "name (n).zip" when that name is taken; answers the path written."""
    folder = download_dir()
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as exc:
        raise MethodError("gen.invalid_destination", f"cannot create the download folder {folder}: {exc.strerror}") from None
    name = _download_name(file_name)
    for n in range(1000):
        destination = os.path.join(folder, name if n == 0 else f"{name[:-4]} ({n}).zip")
        try:
            return save(root, artifact_path, destination)
        except MethodError as exc:
            if exc.code != "gen.destination_exists":
                raise
    raise MethodError("gen.destination_exists", f"every name for {name} in {folder} is taken")
