"""Generated documents: the OpenAPI document of a REST API by its name."""
import json
import os

from sidecar.errors import MethodError, invalid_params
from sidecar.generate import inputs, pipeline
from sidecar.generate.openapi import document
from sidecar.methods import gen
from sidecar.registry import method


def _generated(name):
    """The document of the newest REST generation named `name`, or None."""
    from sidecar.store import history

    rec = history.find_latest(name, "rest")
    path = rec and rec.get("status") == "success" and rec.get("local_path")
    if not path:
        return None
    try:
        with open(os.path.join(path, "openapi.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


@method("dravin.swagger_spec")
def swagger_spec(params):
    if not isinstance(params, dict) or not isinstance(params.get("table_name"), str) or not params["table_name"]:
        raise invalid_params("table_name must be a non-empty text")
    if params.get("api_type") not in (None, "rest"):
        raise MethodError("gen.config_rejected", "OpenAPI documents describe REST APIs only")
    base_url = params.get("server_base_url")
    if base_url is not None and not isinstance(base_url, str):
        raise invalid_params("server_base_url must be text or null")
    doc = _generated(params["table_name"])
    if doc is None:
        plan = pipeline.make_plan(inputs.read({"api_type": "rest", "table_name": params["table_name"]}),
                                  gen.current_source())
        doc = document(plan)
    if base_url:
        doc["servers"] = [{"url": base_url}]
    return doc
