"""gRPC: the .proto of the plan at the bundle's root, served with server reflection."""
from sidecar.errors import MethodError
from sidecar.generate import names
from sidecar.runtime import served
from sidecar.runtime.resources import key_columns
from sidecar.runtime.grpc_service import methods, service_file
from sidecar.runtime.proto_model import json_name

ENGINES = ("postgres", "mysql", "sqlserver", "oracle")
DEBIAN = ("python3-grpcio", "python3-protobuf")
PIP = ("grpcio", "protobuf")
NUMERIC = ("int32", "int64", "float", "decimal", "bool")
SERVE = '''"""Starts this bundle's gRPC server; see ../README.md."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from velquor_runtime.grpc_server import main  # noqa: E402

sys.exit(main(HERE))
'''
DOCS = """- `*.proto` (here): the service definition. The server also answers server reflection
  (`grpc.reflection.v1` and `v1alpha`), so `grpcurl -plaintext 127.0.0.1:<port> list` works
  without it. A bearer token goes in the `authorization` metadata.
"""
_SCALAR_NAMES = {1: "double", 2: "float", 3: "int64", 5: "int32", 8: "bool", 9: "string", 12: "bytes"}


def _message_names(p):
    return [p, f"{p}Service", *{n for _, req, resp in methods(p, True) for n in (req, resp)} - {"DeleteResponse"}]


class _Fields:
    """Field names of one message: identifiers whose JSON names differ too, as protoc demands."""

    def __init__(self, reserved=()):
        self._json = {json_name(r).lower() for r in reserved}

    def take(self, public):
        base = names.identifier(public)
        candidate, n = base, 1
        while json_name(candidate).lower() in self._json:
            n += 1
            candidate = f"{base}_{n}"
        self._json.add(json_name(candidate).lower())
        return candidate


def section(plan, inp, source):
    for r in served.resources(plan):
        for c in r["columns"]:
            if c["masked"] and c["kind"] in NUMERIC:
                raise MethodError("gen.schema_incompatible",
                                  f"gRPC cannot mask {c['name']!r} of table {r['table']!r}: the mask is text and"
                                  f" the column is {c['kind']} in the proto")
    package = names.identifier("".join(ch if "a" <= ch <= "z" or "0" <= ch <= "9" else "_"
                                       for ch in plan["api_name"].lower()), "resource")
    taken = {"DeleteResponse"}
    services = []
    for r in served.resources(plan):
        base = names.identifier(names.pascal(r["table"]), "Resource")
        p, n = base, 1
        while taken.intersection(_message_names(p)):
            n += 1
            p = f"{base}{n}"
        taken.update(_message_names(p))
        key_field = next((c["public"] for c in r["columns"] if c["name"] == r["key"]), None)
        fields = _Fields(["id"] if key_field and names.identifier(key_field) != "id" else [])
        several = len(key_columns(r)) > 1  # then each key column is a request field, served or not
        services.append({"table": r["table"], "message": p,
                         "fields": {c["name"]: fields.take(c["public"]) for c in r["columns"]
                                    if c["exposed"] or several}})
    return {"package": package, "file": f"{package}.proto", "services": services}


READ_ONLY = "masked and read-only: sent as read it leaves the value as it is; any other value is refused"


def _notes(plan):
    """{(message, field): comment} of the request fields that are never written."""
    resources = {r["table"]: r for r in served.resources(plan)}
    out = {}
    for svc in plan["grpc"]["services"]:
        p = svc["message"]
        for c in resources[svc["table"]]["columns"]:
            if c["exposed"] and c["masked"]:
                for m in (f"Create{p}Request", f"Update{p}Request"):
                    out[(m, svc["fields"][c["name"]])] = READ_ONLY
    return out


def proto_text(fdp, notes=None):
    """The .proto source of a file descriptor made by `service_file`; `notes` are comments
    on fields, keyed by (message, field)."""
    notes = notes or {}
    short = lambda full: full.rsplit(".", 1)[-1]  # noqa: E731
    out = ['syntax = "proto3";', "", f"package {fdp.package};", "",
           f'option go_package = "{fdp.options.go_package}";']
    for s in fdp.service:
        out += ["", f"service {s.name} {{"]
        out += [f"  rpc {m.name} ({short(m.input_type)}) returns ({short(m.output_type)});" for m in s.method]
        out.append("}")
    for m in fdp.message_type:
        out += ["", f"message {m.name} {{"]
        for f in m.field:
            label = "repeated " if f.label == f.LABEL_REPEATED else "optional " if f.proto3_optional else ""
            typ = _SCALAR_NAMES.get(f.type) or short(f.type_name)
            note = notes.get((m.name, f.name))
            out.append(f"  {label}{typ} {f.name} = {f.number};" + (f"  // {note}" if note else ""))
        out.append("}")
    return ("\n".join(out) + "\n").encode()


def emit(plan):
    g = plan["grpc"]
    return {g["file"]: proto_text(service_file(plan), _notes(plan)), "generated/serve.py": SERVE.encode()}
