"""Where the application keeps its files."""
import os


def data_dir():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "velquor-apidravin")


def bundle_roots():
    """The folders of generated and picked-up bundles: the only ones the file methods may read."""
    d = data_dir()
    return [os.path.join(d, "generated"), os.path.join(d, "pickups")]
