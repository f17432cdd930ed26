"""Child processes of the sidecar. Every process started here is ended when the sidecar exits.

Children stay in the sidecar's process group, so the shell's group kill at quit ends them
with it, also when the sidecar itself never gets to run its shutdown."""
import os
import signal
import subprocess
import threading
import time

_PASSED_ENV = ("PATH", "HOME", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TMPDIR")
# How bundles with access rules verify tokens is set where the app is started (key file, issuer…).
_PASSED_PREFIXES = ("VELQUOR_JWT_", "VELQUOR_JWKS_")


KEY_SETTINGS = ("VELQUOR_JWT_PUBLIC_KEY_FILE", "VELQUOR_JWKS_FILE", "VELQUOR_JWKS_URL", "VELQUOR_JWT_SECRET")


def has_key_setting():
    """Whether bundles get a way to verify tokens from the app's environment."""
    return any(os.environ.get(k) for k in KEY_SETTINGS)


def bundle_python():
    """The interpreter bundles run on; a setting, as a user's may live elsewhere."""
    return os.environ.get("VELQUOR_BUNDLE_PYTHON") or "/usr/bin/python3"


def bundle_env(**extra):
    """The environment a generated bundle runs in: only what it needs of the sidecar's own (never
    the sidecar's module path settings or the app's secrets), plus `extra`."""
    env = {k: v for k, v in os.environ.items() if k in _PASSED_ENV or k.startswith(_PASSED_PREFIXES)}
    # No byte code either: the bundle folder stays as it was generated.
    env.update(PYTHONUNBUFFERED="1", PYTHONDONTWRITEBYTECODE="1", **extra)
    return env


_children = []
_lock = threading.Lock()


def spawn(args, **kwargs):
    """subprocess.Popen, stdin from /dev/null unless given.
    (The protocol's pipes are never inherited: the sidecar holds them on private descriptors.)"""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    proc = subprocess.Popen(args, **kwargs)
    with _lock:
        _children[:] = [p for p in _children if p.poll() is None]
        _children.append(proc)
    return proc


def _signal(proc, sig):
    try:
        proc.send_signal(sig)
    except (ProcessLookupError, PermissionError):
        pass


def end(procs, grace=3.0):
    """SIGTERM to each live process, SIGKILL to what is left after `grace` seconds, then reap."""
    live = [p for p in procs if p.poll() is None]
    for p in live:
        _signal(p, signal.SIGTERM)
    deadline = time.monotonic() + grace
    for p in live:
        try:
            p.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            _signal(p, signal.SIGKILL)
            p.wait()


def end_all(grace=3.0):
    with _lock:
        live = [p for p in _children if p.poll() is None]
        _children.clear()
    end(live, grace)
