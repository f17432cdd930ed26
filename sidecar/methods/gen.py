"""Generation methods: gen.generate and the artifact files it leaves."""
import os

from sidecar import paths
from sidecar.errors import invalid_params
from sidecar.generate import artifacts, pipeline
from sidecar.methods import db
from sidecar.registry import method


def current_source():
    """The connected database as a generation reads it; its kind is None when none is connected."""
    return pipeline.Source(
        db.current_kind(),
        lambda refs: db.on_current(lambda s, raw: s.adapter.describe(raw, refs), "reading the tables"),
        lambda query: db.on_current(lambda s, raw: s.adapter.preview(raw, query, 0)["columns"], "reading the query"),
        db.current_public_config())


def generations_root():
    return os.path.join(paths.data_dir(), "generated")


@method("gen.generate")
def generate(params):
    if not isinstance(params, dict):
        raise invalid_params("params must be an object")
    return pipeline.generate(params, current_source(), generations_root(), record)


def record(rec):
    # The store is imported on first use: a sidecar that never generates never opens it.
    from sidecar.store import history

    history.insert(rec)


def _text(params, key):
    value = params.get(key) if isinstance(params, dict) else None
    if not isinstance(value, str) or not value:
        raise invalid_params(f"{key} must be a non-empty text")
    return value


@method("gen.read_artifact_zip")
def read_artifact_zip(params):
    return {"zip_base64": artifacts.read_base64(generations_root(), _text(params, "artifact_path"))}


@method("gen.save_artifact")
def save_artifact(params):
    """To `destination`; without one, into the user's download folder as `file_name`."""
    artifact_path = _text(params, "artifact_path")
    if params.get("destination") is None:
        file_name = params.get("file_name")
        if file_name is not None and not isinstance(file_name, str):
            raise invalid_params("file_name must be a text")
        return {"saved_path": artifacts.save_to_downloads(generations_root(), artifact_path, file_name)}
    return {"saved_path": artifacts.save(generations_root(), artifact_path, _text(params, "destination"))}


def regenerate(rec):
    """Makes a recorded generation again over the current connection."""
    return pipeline.regenerate(rec, current_source(), generations_root(), record)
