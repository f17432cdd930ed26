"""Child processes of the sidecar. Every process started here is ended when the sidecar exits."""
import os
import signal
import subprocess
import threading
import time

_children = []
_lock = threading.Lock()


def spawn(args, **kwargs):
    """subprocess.Popen in a process group of its own, stdin from /dev/null unless given.
    (The protocol's pipes are never inherited: the sidecar holds them on private descriptors.)"""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs["start_new_session"] = True
    proc = subprocess.Popen(args, **kwargs)
    with _lock:
        _children[:] = [p for p in _children if p.poll() is None]
        _children.append(proc)
    return proc


def _signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def end_all(grace=3.0):
    """SIGTERM to every live child's group, SIGKILL to what is left after `grace` seconds, then reap."""
    with _lock:
        live = [p for p in _children if p.poll() is None]
        _children.clear()
    for p in live:
        _signal_group(p, signal.SIGTERM)
    deadline = time.monotonic() + grace
    for p in live:
        try:
            p.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            _signal_group(p, signal.SIGKILL)
            p.wait()
