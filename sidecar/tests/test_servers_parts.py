"""The servers area's parts in process: conflict rules, code hashes, the ready wait."""
import os

import pytest

from sidecar.errors import MethodError
from sidecar.servers import bundle, child, codehash, conflict
from sidecar.tests.bundles import make_bundle

RUNNING = conflict.Inputs("postgres", "db.local", "shop", ["public.items", "orders"], "rest")


@pytest.mark.parametrize("kind,host,name,tables,api,same_hash,match", [
    ("postgres", "DB.local", "shop", ["orders", "items"], "rest", True, "silent_attach"),
    ("postgres", "db.local", "shop", ["items", "orders"], "rest", False, "drift"),
    ("postgres", "db.local", "other", ["items", "orders"], "rest", True, "different_inputs"),
    ("postgres", "db.local", "shop", ["items"], "rest", True, "different_inputs"),
    ("mysql", "db.local", "shop", ["items", "orders"], "rest", True, "different_inputs"),
    ("postgres", "db.local", "shop", ["users"], "rest", True, "none"),
    ("postgres", "db.local", "shop", ["items", "orders"], "graphql", True, "none"),
])
def test_conflict_rules(kind, host, name, tables, api, same_hash, match):
    wanted = conflict.Inputs(kind, host, name, tables, api)
    assert conflict.classify(wanted, RUNNING, "a", "a" if same_hash else "b") == match


def test_conflict_inputs_are_checked():
    for bad in ("x", {"tables": "items"}, {"db_name": 3}):
        with pytest.raises(MethodError):
            conflict.Inputs.parse(bad)


def test_hash_covers_paths_and_bytes_and_skips_byte_code(tmp_path):
    root = tmp_path / "generated"
    (root / "pkg").mkdir(parents=True)
    (root / "pkg" / "a.py").write_text("x = 1\n")
    first, snap = codehash.snapshot(str(root))
    assert snap == {"pkg/a.py": b"x = 1\n"}
    (root / "pkg" / "__pycache__").mkdir()
    (root / "pkg" / "__pycache__" / "a.cpython-311.pyc").write_bytes(b"\0")
    assert codehash.current_hash(str(root)) == first
    os.rename(root / "pkg" / "a.py", root / "pkg" / "b.py")
    renamed = codehash.current_hash(str(root))
    assert renamed != first
    (root / "pkg" / "b.py").write_text("x = 2\n")
    assert codehash.current_hash(str(root)) not in (first, renamed)
    diff = codehash.diff(snap, str(root))
    assert set(diff) == {"pkg/a.py", "pkg/b.py"} and "+x = 2" in diff["pkg/b.py"] and "-x = 1" in diff["pkg/a.py"]


def test_a_server_that_never_reports_ready_is_a_start_timeout(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path))
    monkeypatch.setattr(child, "READY_LIMIT", 0.5)
    make_bundle(str(tmp_path / "velquor-apidravin"), "g1", "shop", fixture="hang")
    b = bundle.by_generation("g1")
    with pytest.raises(MethodError) as caught:
        child.start(b, child.free_port(), {}, [], str(tmp_path / "g1.log"))
    assert caught.value.code == "preview.start_timeout"
    assert any("fixture server starting" in line for line in caught.value.details["log_tail"])
