"""The gRPC tester's methods through frames of a real sidecar, against a real gRPC server."""
import json
import os
import subprocess
import time

import pytest

from sidecar.testers import reflection
from sidecar.tests.grpc_test_server import EchoGrpcServer
from sidecar.tests.servers import free_port

# Ajv and ajv-formats, as the web UI validates with them
WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")


@pytest.fixture(scope="module")
def server():
    s = EchoGrpcServer()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def conn(sc, server):
    return sc.call("grpc.connect", {"target_url": server.target, "tls": False})["connection_id"]


def call(sc, conn, method, request, metadata=(), deadline_ms=5000):
    return sc.call("grpc.invoke_unary", {"connection_id": conn, "method": f"tester.v1.Tester.{method}",
                                         "request_json": request, "metadata": [list(m) for m in metadata],
                                         "deadline_ms": deadline_ms})


def test_reflection_lists_every_method_kind_and_hides_its_own_service(sc, conn):
    services = sc.call("grpc.list_methods", {"connection_id": conn})["services"]
    assert services == [{"name": "tester.v1.Tester", "methods": [
        {"name": "Echo", "client_streaming": False, "server_streaming": False},
        {"name": "Count", "client_streaming": False, "server_streaming": True},
        {"name": "Sum", "client_streaming": True, "server_streaming": False},
        {"name": "Chat", "client_streaming": True, "server_streaming": True},
    ]}]


@pytest.mark.parametrize("versions,send_deps", [
    ((reflection.V1ALPHA,), True),  # v1 UNIMPLEMENTED: falls back to v1alpha
    ((reflection.V1,), False),  # well-known imports the server cannot send come from protobuf's copy
])
def test_reflection_fallbacks(sc, versions, send_deps):
    s = EchoGrpcServer(reflection_versions=versions, send_dependencies=send_deps)
    try:
        cid = sc.call("grpc.connect", {"target_url": f"http://{s.target}", "tls": False})["connection_id"]
        assert [x["name"] for x in sc.call("grpc.list_methods", {"connection_id": cid})["services"]] == [
            "tester.v1.Tester"]
        assert call(sc, cid, "Echo", {"text": "hi"})["status"] == "OK"
        sc.call("grpc.disconnect", {"connection_id": cid})
    finally:
        s.stop()


def test_connection_failures_are_coded(sc):
    s = EchoGrpcServer(reflection_versions=())
    try:
        cid = sc.call("grpc.connect", {"target_url": s.target, "tls": False})["connection_id"]
        err = sc.request("grpc.list_methods", {"connection_id": cid})["error"]
        assert err["code"] == "grpc.reflection_unavailable"
    finally:
        s.stop()
    err = sc.request("grpc.connect", {"target_url": f"127.0.0.1:{free_port()}", "tls": False})["error"]
    assert err["code"] == "grpc.unreachable"
    err = sc.request("grpc.list_methods", {"connection_id": "grpc-gone"})["error"]
    assert err["code"] == "grpc.not_connected"
    assert sc.request("grpc.connect", {"target_url": "", "tls": False})["error"]["code"] == "sidecar.invalid_params"


def test_unreachable_servers_are_told_apart_by_their_reason(sc, tls_server):
    plain = EchoGrpcServer()
    try:
        cases = [
            (f"127.0.0.1:{free_port()}", False, "nothing listens at 127.0.0.1:"),
            (plain.target, True, "the TLS handshake failed: the server may not use TLS"),
            (tls_server.target, False, "does not answer plaintext gRPC: the server may need TLS"),
        ]
        for target, tls, said in cases:
            err = sc.request("grpc.connect", {"target_url": target, "tls": tls})["error"]
            assert (err["code"], said in err["reason"]) == ("grpc.unreachable", True), (target, tls, err)
    finally:
        plain.stop()


def test_request_schema_is_valid_draft07_that_ajv_accepts(sc, conn):
    schema = sc.call("grpc.describe_method", {"connection_id": conn, "method": "tester.v1.Tester.Echo"})[
        "request_schema"]
    props = schema["properties"]
    assert schema["$schema"] == "http://json-schema.org/draft-07/schema#"
    assert props["big"]["anyOf"][1]["type"] == "string"  # 64-bit as integer or text
    assert props["color"]["enum"] == ["COLOR_UNSPECIFIED", "RED", "GREEN"]
    assert props["counts"]["type"] == "object" and props["tags"]["type"] == "array"
    assert props["at"] == {"type": "string", "format": "date-time"}
    assert "failCode" in props and "fail_code" in props  # JSON and proto names
    node = schema["definitions"]["tester.v1.Node"]
    assert node["properties"]["children"]["items"] == {"$ref": "#/definitions/tester.v1.Node"}
    good = {"text": "x", "big": "9007199254740993", "color": "RED", "counts": {"a": 1},
            "tree": {"name": "r", "children": [{"name": "c"}]}, "at": "2024-01-02T03:04:05Z", "fail_code": 0}
    bad = {"color": "BLUE", "nope": 1}
    script = (
        "const Ajv=require('ajv'),add=require('ajv-formats');const a=new Ajv({allErrors:true,strict:false});"
        "add(a);const [s,g,b]=JSON.parse(require('fs').readFileSync(0,'utf8'));const v=a.compile(s);"
        "console.log(JSON.stringify([v(g),v(b)]));")
    out = subprocess.run(["node", "-e", script], input=json.dumps([schema, good, bad]), capture_output=True,
                         text=True, cwd=WEB, check=True)
    assert json.loads(out.stdout) == [True, False]


def test_unary_round_trip_with_json_mapping_metadata_and_statuses(sc, conn):
    req = {"text": "hé", "big": "-9007199254740993", "ubig": 18446744073709551615, "blob": "AAEC",
           "color": "GREEN", "counts": {"k": 2}, "tree": {"name": "r", "children": [{"name": "c"}]},
           "at": "2024-01-02T03:04:05Z", "pause": "1.5s", "extra": {"a": [1, "b"]}, "note": "n", "tags": ["t"]}
    result = call(sc, conn, "Echo", req, metadata=[("X-Tag", "v1"), ("", "dropped")])
    assert result["status"] == "OK"
    echo = result["response_json"]["echo"]
    assert echo["big"] == "-9007199254740993" and echo["ubig"] == "18446744073709551615"
    assert echo["blob"] == "AAEC" and echo["color"] == "GREEN" and echo["pause"] == "1.500s"
    assert echo["tree"]["children"][0]["name"] == "c" and echo["extra"] == {"a": [1, "b"]}
    assert echo["fail_code"] == 0  # defaults are included, under proto names
    assert result["response_json"]["headers"] == {"x-tag": "v1"}

    failed = call(sc, conn, "Echo", {"fail_code": 7})
    assert failed == {"status": "PERMISSION_DENIED", "error": "asked to fail with 7"}
    bad = call(sc, conn, "Echo", {"nope": 1})
    assert bad["status"] == "INVALID_ARGUMENT" and "nope" in bad["error"]
    err = sc.request("grpc.invoke_unary", {"connection_id": conn, "method": "tester.v1.Tester.Count",
                                           "request_json": {}, "metadata": [], "deadline_ms": 1000})["error"]
    assert err["code"] == "grpc.wrong_method_kind"


def test_deadline_applies(sc, conn):
    sub = sc.subscribe("grpc.invoke_server_stream", {
        "connection_id": conn, "method": "tester.v1.Tester.Count", "request_json": {"count": 5, "pause": "1s"},
        "metadata": [], "deadline_ms": 300})
    frames = sc.stream(sub)
    assert frames[-1]["end"] is True and frames[-1]["error"]["code"] == "grpc.deadline_exceeded"


def test_server_stream_sends_each_reply_then_exactly_one_end(sc, conn):
    sub = sc.subscribe("grpc.invoke_server_stream", {
        "connection_id": conn, "method": "tester.v1.Tester.Count", "request_json": {"count": 3},
        "metadata": [], "deadline_ms": 5000})
    frames = sc.stream(sub)
    assert [f["payload"]["response_json"]["seq"] for f in frames[:-1]] == [0, 1, 2]
    assert frames[-1] == {"id": sub, "kind": "stream", "end": True}
    failing = sc.subscribe("grpc.invoke_server_stream", {
        "connection_id": conn, "method": "tester.v1.Tester.Count", "request_json": {"count": 2, "fail_code": 14},
        "metadata": [], "deadline_ms": 5000})
    frames = sc.stream(failing)
    assert len(frames) == 3 and frames[-1]["error"]["code"] == "grpc.unavailable"
    assert frames[-1]["error"]["details"] == {"status": "UNAVAILABLE"}
    time.sleep(0.2)
    assert sc.pending(sub) == 0 and sc.pending(failing) == 0


def test_client_stream_and_bidi_take_frames_until_half_close(sc, conn):
    base = {"connection_id": conn, "metadata": [], "deadline_ms": 5000}
    sub = sc.subscribe("grpc.invoke_client_stream", dict(base, method="tester.v1.Tester.Sum",
                                                         request_json={"big": 1}))
    sc.client("client_frame", sub, {"big": "2"}, with_payload=True)
    sc.client("client_frame", sub, {"nope": 1}, with_payload=True)  # skipped with an error item
    sc.client("client_frame", sub, {"big": 3}, with_payload=True)
    sc.client("client_end", sub)
    frames = sc.stream(sub)
    # a skipped frame says so: the call goes on, unlike an error that ends it
    assert frames[0]["error"]["code"] == "grpc.invalid_argument"
    assert frames[0]["error"]["details"] == {"skipped_frame": True} and "end" not in frames[0]
    assert frames[1]["payload"]["response_json"]["total"] == "6" and frames[1]["payload"]["response_json"]["seq"] == 3
    assert frames[-1]["end"] is True

    chat = sc.subscribe("grpc.invoke_bidi", dict(base, method="tester.v1.Tester.Chat", request_json={"text": "a"}))
    first = sc.next(chat)
    assert first["payload"]["response_json"]["echo"]["text"] == "a"
    sc.client("client_frame", chat, {"text": "b"}, with_payload=True)
    assert sc.next(chat)["payload"]["response_json"]["echo"]["text"] == "b"
    sc.client("client_end", chat)
    assert sc.stream(chat) == [{"id": chat, "kind": "stream", "end": True}]


def test_cancel_ends_the_call_without_further_frames(sc, conn, server):
    sub = sc.subscribe("grpc.invoke_server_stream", {
        "connection_id": conn, "method": "tester.v1.Tester.Count", "request_json": {"count": 1000, "pause": "0.02s"},
        "metadata": [], "deadline_ms": 60000})
    sc.next(sub)
    sc.client("client_cancel", sub)
    deadline = time.monotonic() + 10
    while "Count" not in server.cancelled and time.monotonic() < deadline:
        time.sleep(0.05)
    assert "Count" in server.cancelled
    time.sleep(0.2)
    seen = sc.pending(sub)
    time.sleep(0.3)
    assert sc.pending(sub) == seen  # nothing after the cancel settles
    assert sc.call("ping") == {}



def test_disconnect_ends_each_open_stream_as_cancelled(sc, server):
    cid = sc.call("grpc.connect", {"target_url": server.target, "tls": False})["connection_id"]
    base = {"connection_id": cid, "metadata": [], "deadline_ms": 60000}
    count = sc.subscribe("grpc.invoke_server_stream", dict(
        base, method="tester.v1.Tester.Count", request_json={"count": 1000, "pause": "0.02s"}))
    total = sc.subscribe("grpc.invoke_client_stream", dict(base, method="tester.v1.Tester.Sum", request_json={}))
    sc.next(count)
    sc.call("grpc.disconnect", {"connection_id": cid})
    for sub in (count, total):
        last = sc.stream(sub)[-1]
        assert last["end"] is True
        assert last["error"] == {"code": "grpc.cancelled", "reason": "the connection was closed by Disconnect",
                                 "details": {"status": "CANCELLED"}}


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    from sidecar.tests.tls_certs import TestPki

    return TestPki(str(tmp_path_factory.mktemp("pki")))


@pytest.fixture(scope="module")
def tls_server(pki):
    s = EchoGrpcServer(pki=pki)
    yield s
    s.stop()


def test_tls_server_with_its_own_ca_and_client_certificate_is_reached_with_the_chosen_files(sc, pki, tls_server):
    def connect(**files):
        return sc.request("grpc.connect", {"target_url": tls_server.target, "tls": True, **files})

    # the system's roots do not know the server's CA; its CA alone lacks the client certificate
    for files in ({}, {"ca_cert_path": pki.path("ca.pem")}):
        assert connect(**files)["error"]["code"] == "grpc.unreachable"
    cid = connect(ca_cert_path=pki.path("ca.pem"), client_cert_path=pki.path("client.pem"),
                  client_key_path=pki.path("client.key"))["payload"]["connection_id"]
    assert sc.call("grpc.list_methods", {"connection_id": cid})["services"][0]["name"] == "tester.v1.Tester"
    assert call(sc, cid, "Echo", {"text": "over mTLS"})["response_json"]["echo"]["text"] == "over mTLS"
    sc.call("grpc.disconnect", {"connection_id": cid})


def test_tls_files_that_cannot_be_used_are_refused_by_name(sc, pki, tls_server, tmp_path):
    not_pem = tmp_path / "notes.txt"
    not_pem.write_text("just text\n")
    encrypted = tmp_path / "locked.key"
    encrypted.write_text("-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n")
    ca, cert, key = pki.path("ca.pem"), pki.path("client.pem"), pki.path("client.key")
    cases = [
        ({"ca_cert_path": str(tmp_path / "missing.pem")}, "grpc.tls_file_unreadable", "missing.pem"),
        ({"ca_cert_path": str(tmp_path)}, "grpc.tls_file_unreadable", "not a file"),
        ({"ca_cert_path": str(not_pem)}, "grpc.tls_file_invalid", "notes.txt"),
        ({"ca_cert_path": key}, "grpc.tls_file_invalid", "CA certificate"),
        ({"client_cert_path": cert}, "grpc.tls_key_pair_incomplete", "client key"),
        ({"client_cert_path": cert, "client_key_path": str(encrypted)}, "grpc.tls_file_invalid", "encrypted"),
        ({"client_cert_path": cert, "client_key_path": pki.path("server.key")}, "grpc.tls_file_invalid",
         "do not belong together"),
        ({"ca_cert_path": ca, "client_cert_path": key, "client_key_path": key}, "grpc.tls_file_invalid",
         "client certificate"),
    ]
    for files, code, said in cases:
        err = sc.request("grpc.connect", {"target_url": tls_server.target, "tls": True, **files})["error"]
        assert (err["code"], said in err["reason"]) == (code, True), files
    # files are the TLS settings' own: a plaintext connection does not read them
    plain = sc.request("grpc.connect", {"target_url": tls_server.target, "tls": False,
                                        "ca_cert_path": str(not_pem)})
    assert plain["error"]["code"] == "grpc.unreachable"
