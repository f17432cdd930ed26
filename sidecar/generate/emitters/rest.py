"""REST with OpenAPI 3: the document, at the bundle's root and beside its config."""
import json

from sidecar.generate import openapi

ENGINES = ("postgres", "mysql", "sqlserver", "oracle", "mongodb", "opensearch", "elasticsearch", "dynamodb")
DEBIAN = ()
PIP = ()


def document_bytes(plan):
    return (json.dumps(openapi.document(plan), indent=2, ensure_ascii=False) + "\n").encode()


def emit(plan):
    doc = document_bytes(plan)
    return {"openapi.json": doc, "generated/openapi.json": doc}
