"""Generated documents: the OpenAPI document of a REST API by its name, and the WSDL that a
running SOAP preview serves."""
import json
import os
import urllib.error
import urllib.request

from sidecar.errors import MethodError, invalid_params
from sidecar.generate import inputs, pipeline
from sidecar.generate.openapi import document
from sidecar.methods import gen
from sidecar.methods.store_args import obj, text
from sidecar.registry import method
from sidecar.servers import running

FETCH_SECONDS = 5.0
MAX_WSDL = 8 << 20
# Loopback only, so no proxy of the environment may see the request.
_OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def _generated(name):
    """The document of the newest REST generation named `name`, or None."""
    from sidecar.store import history

    # Records are named by bundle or bare table; the history's table selections are qualified.
    rec = history.find_latest(name, "rest") or ("." in name and history.find_latest(name.split(".", 1)[1], "rest"))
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


def _soap_server(name):
    """The newest live SOAP preview named `name` (its table or bundle name, or its key)."""
    found = [s for s in running.active()["servers"] if s["api_type"] == "soap" and s["port"]
             and name in (s["table_name"], s["server_key"], s["generation_id"], s["display_name"])]
    return found[-1] if found else None


@method("dravin.soap_wsdl")
def soap_wsdl(params):
    name = text(obj(params), "table_name")
    server = _soap_server(name)
    if server is None:
        return {"server_running": False, "wsdl_xml": "", "wsdl_url": "", "runtime_port": None,
                "error": f"no SOAP preview server named {name} is running"}
    url = f"http://127.0.0.1:{server['port']}/soap?wsdl"
    answer = {"server_running": True, "wsdl_xml": "", "wsdl_url": url, "runtime_port": server["port"], "error": None}
    try:
        with _OPENER.open(url, timeout=FETCH_SECONDS) as resp:
            body = resp.read(MAX_WSDL + 1)
        if len(body) > MAX_WSDL:
            answer["error"] = "the WSDL is larger than 8 MiB"
        else:
            answer["wsdl_xml"] = body.decode("utf-8", "replace")
    except urllib.error.HTTPError as exc:
        answer["error"] = f"the server answered HTTP {exc.code}"
    except (OSError, ValueError) as exc:
        answer["error"] = f"the server did not answer: {getattr(exc, 'reason', None) or exc}"
    return answer
