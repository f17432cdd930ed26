"""Fixtures of the generator tests."""
import pytest

from sidecar.tests.sidecar_proc import SidecarProc


@pytest.fixture(scope="module")
def gen_sc(tmp_path_factory):
    """A plain sidecar whose data folder is a fresh temporary one, once per test module."""
    proc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path_factory.mktemp("data"))})
    yield proc
    proc.kill()
    assert proc.bad_lines == []
