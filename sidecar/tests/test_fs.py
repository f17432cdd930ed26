"""File methods: confined to the bundle folders under the data folder."""
import os

import pytest

from sidecar.tests.sidecar_proc import SidecarProc


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    data = tmp_path_factory.mktemp("xdg")
    app = data / "velquor-apidravin"
    bundle = app / "generated" / "bundle"
    (bundle / "src").mkdir(parents=True)
    (app / "pickups").mkdir()
    (bundle / "README.md").write_text("hello é\n")
    (bundle / "src" / "main.py").write_text("print(1)\n")
    (bundle / "blob.bin").write_bytes(b"\xff\xfe\x00")
    (bundle / "big.txt").write_bytes(b"a" * (2 * 1024 * 1024 + 1))
    (app / "session.json").write_text('{"token": "secret"}')
    os.symlink("/etc/passwd", bundle / "out-link")
    os.symlink(app, bundle / "dir-link")
    os.symlink(bundle / "README.md", bundle / "in-link")
    proc = SidecarProc(env={"XDG_DATA_HOME": str(data)})
    yield proc, bundle, app
    proc.kill()


def err(proc, cmd, path):
    return proc.request(cmd, {"path": str(path)})["error"]["code"]


def test_listing_marks_folders_and_lists_links_as_files(tree):
    proc, bundle, _ = tree
    result = proc.call("fs.list_dir", {"path": str(bundle)})
    entries = {e["name"]: e for e in result["entries"]}
    assert set(entries) == {"src", "README.md", "blob.bin", "big.txt", "out-link", "dir-link", "in-link"}
    assert entries["src"]["is_dir"] and not entries["dir-link"]["is_dir"] and not entries["out-link"]["is_dir"]
    sub = proc.call("fs.list_dir", {"path": entries["src"]["path"]})
    assert [e["name"] for e in sub["entries"]] == ["main.py"]
    assert proc.call("fs.read_text_file", {"path": str(bundle / "README.md")})["content"] == "hello é\n"


def test_paths_outside_the_bundle_folders_are_refused(tree):
    proc, bundle, app = tree
    for cmd, path, code in [
        ("fs.read_text_file", bundle / ".." / ".." / "session.json", "fs.outside_allowed"),
        ("fs.read_text_file", app / "session.json", "fs.outside_allowed"),
        ("fs.read_text_file", "/etc/passwd", "fs.outside_allowed"),
        ("fs.read_text_file", bundle / "out-link", "fs.outside_allowed"),
        ("fs.list_dir", bundle / "dir-link", "fs.outside_allowed"),
        ("fs.list_dir", app, "fs.outside_allowed"),
        ("fs.list_dir", "/", "fs.outside_allowed"),
        ("fs.read_text_file", "generated/bundle/README.md", "fs.invalid_path"),
        ("fs.read_text_file", bundle / "missing.txt", "fs.not_found"),
        ("fs.list_dir", bundle / "missing", "fs.not_found"),
        ("fs.list_dir", bundle / "README.md", "fs.not_a_directory"),
        ("fs.read_text_file", bundle / "src", "fs.not_a_file"),
        ("fs.read_text_file", bundle / "big.txt", "fs.too_large"),
        ("fs.read_text_file", bundle / "blob.bin", "fs.not_text"),
    ]:
        assert err(proc, cmd, path) == code, (cmd, path)
    assert proc.request("fs.list_dir", {"path": None})["error"]["code"] == "sidecar.invalid_params"
