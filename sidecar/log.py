"""Diagnostics on standard error. Never pass params, payloads or secrets here."""
import sys


def log(msg):
    try:
        sys.stderr.write("sidecar: " + msg + "\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass
