import json
import re

import pytest

from sidecar.tests.sidecar_proc import SidecarProc

PLUGIN = "sidecar.tests.plugin_methods"


@pytest.fixture
def sidecar():
    """A fresh sidecar with the test-only methods of plugin_methods registered."""
    proc = SidecarProc(plugins=[PLUGIN])
    yield proc
    proc.kill()
    assert proc.bad_lines == [], "standard output carried something that is not a frame"


@pytest.fixture(scope="module")
def sc():
    """One plain `python3 -m sidecar` per test module."""
    from sidecar.tests.servers import APP_PASSWORD

    proc = SidecarProc()
    yield proc
    proc.kill()
    assert proc.bad_lines == []
    assert APP_PASSWORD not in proc.stderr


@pytest.fixture(scope="session")
def db_servers():
    """PostgreSQL and MariaDB, each with and without TLS, started on first use, once per session."""
    from sidecar.tests.servers import Servers

    servers = Servers()
    yield servers
    servers.stop()


@pytest.fixture(scope="module")
def cloud_service():
    from sidecar.tests.cloud_env import Cloud

    c = Cloud()
    yield c
    c.close()


@pytest.fixture
def cloud(cloud_service):
    """The stand-in, emptied for each test."""
    cloud_service.control("reset")
    return cloud_service


@pytest.fixture
def cloud_sidecar(cloud, tmp_path):
    """A sidecar of its own data folder (the first one a test asks for; `make` gives more)."""
    from sidecar.tests.cloud_env import CloudSidecar

    made = []

    def make(name="a", env=None, plugins=()):
        proc = CloudSidecar(cloud.url, tmp_path / name, env, plugins)
        made.append(proc)
        return proc

    first = make()
    first.make = make
    yield first
    for proc in made:
        proc.kill()
        assert proc.bad_lines == []
        # No frame and no log line carries a token (a JWT's header always encodes as "eyJ").
        seen = json.dumps(proc.frames) + proc.stderr
        assert not re.search(r"eyJ[\w-]{10,}\.[\w-]{10,}", seen), "a token reached a frame or the log"


@pytest.fixture
def store_sc(tmp_path):
    """A fresh sidecar over an empty data folder (`tmp_path`), with the store's test methods."""
    from sidecar.tests.sidecar_proc import store_sidecar

    proc = store_sidecar(tmp_path)
    yield proc
    proc.kill()
    assert proc.bad_lines == []
