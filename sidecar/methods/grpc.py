"""The gRPC tester's methods: connections, reflection, request schemas, unary and streaming calls."""
from sidecar.errors import params_object as _obj
from sidecar.registry import method, subscription
from sidecar.testers import grpc_client


@method("grpc.connect")
def connect(params):
    p = _obj(params)
    return {"connection_id": grpc_client.connect(p.get("target_url"), p.get("tls"), p.get("ca_cert_path"),
                                                 p.get("client_cert_path"), p.get("client_key_path"))}


@method("grpc.list_methods")
def list_methods(params):
    return {"services": grpc_client.get(_obj(params).get("connection_id")).list_methods()}


@method("grpc.describe_method")
def describe_method(params):
    p = _obj(params)
    return {"request_schema": grpc_client.get(p.get("connection_id")).describe(p.get("method"))}


@method("grpc.invoke_unary")
def invoke_unary(params):
    p = _obj(params)
    conn = grpc_client.get(p.get("connection_id"))
    return grpc_client.invoke_unary(conn, p.get("method"), p.get("request_json"), p.get("metadata"),
                                    p.get("deadline_ms"))


@method("grpc.disconnect")
def disconnect(params):
    grpc_client.disconnect(_obj(params).get("connection_id"))
    return {}


def _stream(kind):
    def run(params, stream):
        p = _obj(params)
        conn = grpc_client.get(p.get("connection_id"))
        grpc_client.run_stream(conn, kind, p.get("method"), p.get("request_json"), p.get("metadata"),
                               p.get("deadline_ms"), stream)

    return run


subscription("grpc.invoke_server_stream")(_stream("server"))
subscription("grpc.invoke_client_stream")(_stream("client"))
subscription("grpc.invoke_bidi")(_stream("bidi"))
