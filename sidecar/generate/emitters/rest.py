"""REST with OpenAPI 3: the document, at the bundle's root and beside its config."""
from sidecar.generate import jsontext, openapi

ENGINES = ("postgres", "mysql", "sqlserver", "oracle", "mongodb", "opensearch", "elasticsearch", "dynamodb")
DEBIAN = ()
PIP = ()


def document_bytes(plan):
    return jsontext.document(openapi.document(plan))


def emit(plan):
    doc = document_bytes(plan)
    return {"openapi.json": doc, "generated/openapi.json": doc}
