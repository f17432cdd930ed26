"""The MCP inspector's exchange with a generated bundle, and the MCP client snippet."""
from sidecar.errors import params_object as _obj
from sidecar.registry import method
from sidecar.testers import mcp_preview


@method("mcp.preview_start")
def preview_start(params):
    p = _obj(params)
    return mcp_preview.start(p.get("bundle_dir"), p.get("bundle_name"), p.get("db_password"), p.get("role"))


@method("mcp.preview_send")
def preview_send(params):
    p = _obj(params)
    return mcp_preview.send(p.get("preview_id"), p.get("message"))


@method("mcp.preview_stop")
def preview_stop(params):
    mcp_preview.stop(_obj(params).get("preview_id"))
    return {}


@method("mcp.client_config")
def client_config(params):
    p = _obj(params)
    return mcp_preview.client_config(p.get("bundle_dir"), p.get("bundle_name"), p.get("db_config"))
