"""Finding the generated bundle a preview server runs, by generation id or by name and API type."""
import json
import os
import re

from sidecar.errors import MethodError
from sidecar.paths import bundle_roots

CONFIG = os.path.join("generated", "config.json")
_ID = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$")


class Bundle:
    """A bundle folder (`source_path`, holding `generated/` and `user_code/`) and its plan."""

    def __init__(self, source_path, plan):
        self.source_path = source_path
        self.plan = plan

    @property
    def generated(self):
        return os.path.join(self.source_path, "generated")

    @property
    def api_type(self):
        return self.plan.get("api_type")

    @property
    def name(self):
        return self.plan.get("bundle_name") or self.plan.get("name")

    @property
    def db_kind(self):
        return self.plan.get("db_kind")

    @property
    def writes(self):
        """Whether the bundle serves any write operation (insert, update, delete)."""
        return any(isinstance(r, dict) and r.get("writes") for r in self.plan.get("resources") or ())

    @property
    def needs_tokens(self):
        """Whether some access rule can only be met with a verified token (MCP sees a session role)."""
        access = self.plan.get("access")
        rules = access.get("rules") if isinstance(access, dict) else None
        return self.api_type != "mcp" and any(isinstance(r, dict) and not r.get("public") for r in rules or ())

    @property
    def tables(self):
        """The bare table parts of the plan's tables."""
        out = []
        for t in self.plan.get("tables") or ():
            name = t.get("name") or t.get("table") if isinstance(t, dict) else t
            if isinstance(name, str) and name:
                out.append(name.split(".", 1)[-1])
        return out


def check_name(name, what):
    if not isinstance(name, str) or not name:
        raise MethodError("sidecar.invalid_params", f"{what} must be a non-empty text")
    if "/" in name or "\\" in name or ".." in name or "\x00" in name:
        raise MethodError("preview.invalid_name", f"{what} must be a name, not a path")
    return name


def _load(source_path):
    try:
        with open(os.path.join(source_path, CONFIG), "rb") as f:
            plan = json.load(f)
    except (OSError, ValueError):
        return None
    return Bundle(source_path, plan) if isinstance(plan, dict) else None


def _bundles_in(folder):
    """The bundle at `folder` itself, else the ones one level below it."""
    b = _load(folder)
    if b is not None:
        return [b]
    try:
        subs = sorted(e.path for e in os.scandir(folder) if e.is_dir(follow_symlinks=False))
    except OSError:
        return []
    return [b for b in map(_load, subs) if b is not None]


def by_generation(generation_id):
    if not _ID.match(generation_id):
        raise MethodError("preview.invalid_name", "generation_id must be a generation id")
    for root in bundle_roots():
        found = _bundles_in(os.path.join(root, generation_id))
        if found:
            return found[0]
    raise MethodError("preview.bundle_not_found", f"no generated bundle for generation {generation_id}")


def _matches(b, name, api_type):
    if b.api_type != api_type:
        return False
    return name == b.name or b.tables == [name]


def newest(name, api_type):
    """The newest generated or picked-up bundle of that name and type."""
    best, best_time = None, -1
    for root in bundle_roots():
        try:
            folders = [e.path for e in os.scandir(root) if e.is_dir(follow_symlinks=False)]
        except OSError:
            continue
        for folder in folders:
            for b in _bundles_in(folder):
                if not _matches(b, name, api_type):
                    continue
                t = os.stat(os.path.join(b.source_path, CONFIG)).st_mtime_ns
                if t > best_time:
                    best, best_time = b, t
    if best is None:
        raise MethodError("preview.bundle_not_found", f"no generated {api_type} bundle named {name}")
    return best
