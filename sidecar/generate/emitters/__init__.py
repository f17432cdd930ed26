"""One emitter per API kind. An emitter module has:

- `ENGINES`: the database kinds it generates for;
- `DEBIAN`, `PIP`: what its server needs beyond the shared runtime (packages, for requirements.txt);
- `emit(plan)`: the files only it writes, relative path -> bytes;
- optionally `section(plan, inputs, source)`: what only its runtime reads, kept in the plan under the
  API type's name (names in its own grammar, its own settings); it may refuse the plan.
"""
import importlib

from sidecar.errors import MethodError

KINDS = {"rest": "sidecar.generate.emitters.rest", "graphql": "sidecar.generate.emitters.graphql",
         "grpc": "sidecar.generate.emitters.grpc", "soap": "sidecar.generate.emitters.soap",
         "mcp": "sidecar.generate.emitters.mcp"}


def emitter(api_type, db_kind):
    module = KINDS.get(api_type)
    if module is None:
        raise MethodError("gen.config_rejected", f"no generator for api type {api_type!r} in this build")
    em = importlib.import_module(module)
    if db_kind not in em.ENGINES:
        raise MethodError("gen.db_kind_unsupported", f"{api_type} APIs are not generated for {db_kind} databases")
    return em
