"""Where the application keeps its files."""
import os

from sidecar.errors import MethodError, invalid_params


def data_dir():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "velquor-apidravin")


def bundle_roots():
    """The folders of generated and picked-up bundles: the only ones the file methods may read."""
    d = data_dir()
    return [os.path.join(d, "generated"), os.path.join(d, "pickups")]


def within(path, roots):
    return any(path == r or path.startswith(r + os.sep) for r in roots)


def confined(path):
    """The real path of `path` (every link and ".." resolved) and the real bundle roots;
    MethodError unless it lies inside one of them."""
    if not isinstance(path, str) or not path:
        raise invalid_params("path must be a non-empty text")
    if "\x00" in path or not os.path.isabs(path):
        raise MethodError("fs.invalid_path", "path must be an absolute path")
    roots = [os.path.realpath(r) for r in bundle_roots()]
    real = os.path.realpath(path)
    if not within(real, roots):
        raise MethodError("fs.outside_allowed", "path is outside the folders of generated bundles")
    return real, roots
