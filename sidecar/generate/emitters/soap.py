"""SOAP 1.1: the WSDL 1.1 document of the plan at the bundle's root; the server answers at
/soap and serves the same document at /soap?wsdl with its own address."""
import re

from sidecar.generate import names
from sidecar.runtime import served
from sidecar.runtime.resources import key_columns
from sidecar.generate.inputs import rejected
from sidecar.runtime.soap import wsdl

ENGINES = ("postgres", "mysql", "sqlserver", "oracle")
DEBIAN = ("python3-lxml",)
PIP = ("lxml",)
DOCS = """- `*.wsdl` (here): the service description; the running server answers SOAP 1.1 at `/soap`
  and serves the WSDL with its own address at `/soap?wsdl`.
"""
FILE_LOCATION = "http://127.0.0.1:8000/soap"
_NOT_ALNUM = re.compile(r"[^A-Za-z0-9]")


def _base(text, fallback):
    """The documentation pages' SOAP name: letters and digits only; an XML name cannot start
    with a digit."""
    s = _NOT_ALNUM.sub("", text) or fallback
    return "_" + s if s[0].isdigit() else s


def section(plan, inp, source):
    if plan["access"] is not None:
        raise rejected("SOAP APIs carry no access rules; switch them off or choose REST, GraphQL, gRPC or MCP")
    service = _base(plan["api_name"], "Resource")
    types = names.Unique(fold=True)
    tables = []
    for r in served.resources(plan):
        t = types.take(service if len(served.resources(plan)) == 1 else _base(r["table"], "Resource"))
        key = next((c for c in r["columns"] if c["name"] == r["key"]), None)
        fields = names.Unique(["id"] if key is not None and names.identifier(key["public"]) != "id" else [])
        several = len(key_columns(r)) > 1  # then each key column is a request element, served or not
        tables.append({"table": r["table"], "type": t,
                       "fields": {c["name"]: fields.take(names.identifier(c["public"]))
                                  for c in r["columns"] if c["exposed"] or several}})
    return {"service": service, "namespace": f"urn:velquor-apidravin:soap:{service}", "tables": tables}


def emit(plan):
    return {f"{plan['soap']['service']}.wsdl": wsdl(plan, FILE_LOCATION)}
