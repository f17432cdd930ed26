"""The access-policy foundation, kept in the local store and in step with the cloud."""
from sidecar.cloud import foundation
from sidecar.errors import invalid_params
from sidecar.methods.store_args import obj, store_failures
from sidecar.registry import method
from sidecar.store import policy_foundation


@method("policy_foundation.get")
def get(params):
    with store_failures():
        return {"attributeSchema": foundation.sync()}


@method("policy_foundation.put")
def put(params):
    schema = obj(params).get("attributeSchema")
    if schema is not None and not isinstance(schema, list):
        raise invalid_params("attributeSchema must be a list of claim mappings or null")
    with store_failures():
        policy_foundation.put(schema)
        foundation.sync()
    return {"saved": True}
