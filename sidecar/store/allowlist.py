"""The credential allowlist: the connection fields that drafts and history may keep.

The same JSON file is read by the web UI when it is built, so both sides strip alike.
"""
import json
import os

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "credential_allowlist.json")


def _load():
    with open(_PATH, encoding="utf-8") as f:
        doc = json.load(f)
    return {k: tuple(v) for k, v in doc.items() if not k.startswith("_")}


ALLOWLIST = _load()


def sanitize_db_config(engine, config):
    """A new dict with the engine's allowed fields of `config` that have a value (false and 0 count)."""
    fields = ALLOWLIST.get(engine) if isinstance(engine, str) else None
    if not fields or not isinstance(config, dict):
        return {}
    return {k: config[k] for k in fields if config.get(k) is not None and config.get(k) != ""}


def sanitize_state(state):
    """`state` with its `dbConfig` reduced to the allowlist of its `selectedDb`."""
    if "dbConfig" not in state:
        return state
    return dict(state, dbConfig=sanitize_db_config(state.get("selectedDb"), state["dbConfig"]))
