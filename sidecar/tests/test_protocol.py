import json
import os
import signal
import socket

import pytest

from sidecar.frames import MAX_LINE


def http_get(port, raw):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(raw)
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), body


def test_handshake_then_health_listener(sc):
    ready = sc.ready
    assert ready["kind"] == "sidecar-ready"
    assert set(ready) == {"id", "kind", "payload"}
    assert ready["payload"]["pid"] == sc.proc.pid
    port = ready["payload"]["proxy_port"]
    assert isinstance(port, int) and 0 < port < 65536
    status, body = http_get(port, b"GET /__sidecar/health HTTP/1.1\r\nHost: x\r\n\r\n")
    assert (status, json.loads(body)) == (200, {"status": "ok"})
    assert http_get(port, b"GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n")[0] == 404
    assert http_get(port, b"NONSENSE\r\n\r\n")[0] == 400


@pytest.mark.parametrize("params", [
    {"b": 1, "a": [1, 2.5, {"x": None}]},
    None,
    "line\nfeed, quote \" and é 𝄞",
    18446744073709551615,
    -9223372036854775808,
    [],
])
def test_echo_gives_back_its_params(sc, params):
    frame = sc.request("echo", params)
    assert frame == {"id": frame["id"], "kind": "response", "payload": params}


def test_ping_and_request_without_payload(sc):
    assert sc.request("ping", {})["payload"] == {}
    assert sc.request("echo", with_payload=False) == {
        "id": sc.frames[-1]["id"], "kind": "response", "payload": None}


@pytest.mark.parametrize("cmd", ["nope", "no.such.area", "db_connect", "ECHO"])
def test_unknown_method_is_an_error_frame(sc, cmd):
    frame = sc.request(cmd, {})
    assert frame["error"] == {"code": "sidecar.unknown_method", "reason": cmd}
    assert "payload" not in frame and "end" not in frame
    sub = sc.subscribe(cmd, {})
    assert sc.stream(sub) == [
        {"id": sub, "kind": "stream", "error": {"code": "sidecar.unknown_method", "reason": cmd}, "end": True}]


@pytest.mark.parametrize("line", [
    b"garbage",
    b"",
    b"[1, 2]",
    b'{"id": 1, "kind": "request"}',
    b'{"id": "req-x"}',
    b'{"id": "req-x", "kind": "request", "cmd": "echo"} {"second": 1}',
    b"\xff\xfe not utf-8",
    b"[" * 100000,
    b'{"id": "sub-none", "kind": "client_frame", "payload": 1}',
    b'{"id": "req-y", "kind": "mystery"}',
])
def test_unreadable_or_stray_lines_are_logged_and_survived(sc, line):
    before = len(sc.frames)
    sc.send_raw(line + b"\n")
    assert sc.request("ping", {})["payload"] == {}
    assert len(sc.frames) == before + 1  # only the ping's answer


def test_request_without_method_name_is_answered_with_an_error(sc):
    for cmd in (None, "", 5):
        frame = sc.request(cmd, {})
        assert frame["error"]["code"] == "sidecar.invalid_frame"


@pytest.mark.parametrize("params,items", [({"count": 3}, 3), ({"count": 0}, 0), ({}, 5), (None, 5), ({"count": None}, 5)])
def test_stream_test_sends_count_items_then_end(sc, params, items):
    sub = sc.subscribe("stream_test", params)
    frames = sc.stream(sub)
    assert [f["payload"]["seq"] for f in frames[:-1]] == list(range(items))
    assert frames[-1] == {"id": sub, "kind": "stream", "end": True}
    assert not any(f.get("end") for f in frames[:-1])


@pytest.mark.parametrize("count", [-1, 2.5, "3", True])
def test_stream_test_refuses_bad_count(sc, count):
    sub = sc.subscribe("stream_test", {"count": count})
    [frame] = sc.stream(sub)
    assert frame["error"]["code"] == "sidecar.invalid_params"


def test_subscription_method_needs_a_sub_id(sc):
    frame = sc.request("stream_test", {"count": 1})
    assert frame["error"]["code"] == "sidecar.subscription_required"


def test_unary_method_on_a_sub_id_is_one_item_then_end(sc):
    sub = sc.subscribe("echo", {"x": 1})
    assert sc.stream(sub) == [{"id": sub, "kind": "stream", "payload": {"x": 1}, "end": True}]


def test_frame_size_limit_on_both_sides(sc):
    # A response line of exactly the limit passes; one byte more becomes ipc.frame_too_large.
    # The requests themselves are longer than the limit: the sidecar has no input line limit.
    id_ = sc.new_id()
    overhead = len(json.dumps({"id": id_, "kind": "response", "payload": ""}, separators=(",", ":")))
    fits = "x" * (MAX_LINE - overhead)
    frame = sc.request("echo", fits, id_=id_)
    assert frame["payload"] == fits
    frame = sc.request("echo", fits + "é")  # two bytes in UTF-8
    assert frame["error"]["code"] == "ipc.frame_too_large"
    assert frame["error"]["details"]["limit"] == MAX_LINE


def test_concurrent_requests_are_all_answered_on_their_own_ids(sidecar):
    ids = {}
    for i in range(300):
        cmd = "echo" if i % 2 else "test.pool_echo"
        ids[sidecar.start(cmd, {"n": i, "pad": "y" * (i * 50)})] = i
    for id_, i in ids.items():
        assert sidecar.next(id_)["payload"]["n"] == i


def test_slow_methods_do_not_delay_ping(sidecar):
    # More blocked calls than there are workers: ping and echo are still answered.
    blocked = [sidecar.start("test.block", {}) for _ in range(80)]
    assert sidecar.request("ping", {})["payload"] == {}
    assert sidecar.request("echo", "still here")["payload"] == "still here"
    assert all(sidecar.pending(b) == 0 for b in blocked)
    sidecar.call("test.release")
    assert all(sidecar.next(b)["payload"] == {"released": True} for b in blocked)


def test_client_frames_and_half_close_reach_the_subscription(sidecar):
    sub = sidecar.subscribe("test.mirror", {})
    sidecar.client("client_frame", sub, 1, with_payload=True)
    sidecar.client("client_frame", sub, {"a": [1]}, with_payload=True)
    sidecar.client("client_frame", sub, None, with_payload=True)
    sidecar.client("client_end", sub)
    assert [f.get("payload") for f in sidecar.stream(sub)] == [
        {"got": 1}, {"got": {"a": [1]}}, {"got": None}, {"ended": True}, None]


def test_cancel_stops_the_subscription_without_further_frames(sidecar):
    mirror = sidecar.subscribe("test.mirror", {})
    endless = sidecar.subscribe("stream_test", {"count": 10**9})
    sidecar.next(endless)
    sidecar.client("client_cancel", mirror)
    sidecar.client("client_cancel", endless)
    assert sidecar.call("test.mirror_cancelled") is True
    sidecar.client("client_frame", mirror, 1, with_payload=True)  # after the cancel: logged only
    assert sidecar.call("ping", {}) == {}
    assert sidecar.close() == 0
    assert sidecar.pending(mirror) == 0
    assert not any(f.get("end") for f in sidecar.frames if f["id"] in (mirror, endless))
    assert "no running subscription" in sidecar.stderr


def test_stdout_carries_only_frames(sidecar):
    assert sidecar.call("test.noisy") == {"ok": True}
    sidecar.close()
    assert "noise from print" in sidecar.stderr and "noise on fd 1" in sidecar.stderr
    # the fixture checks that no stdout line was anything but a frame


def test_failures_inside_methods_become_error_frames_without_their_text(sidecar):
    err = sidecar.request("test.crash", {})["error"]
    assert err["code"] == "sidecar.internal" and "hunter2" not in json.dumps(err)
    for case in ("nan", "obj"):
        assert sidecar.request("test.result", case)["error"]["code"] == "sidecar.unserializable_result"
    sidecar.close()
    assert "ValueError" in sidecar.stderr and "hunter2" not in sidecar.stderr


@pytest.mark.parametrize("how", ["stdin_closed", "sigterm"])
def test_exit_ends_child_processes(sidecar, how):
    pid = sidecar.call("test.spawn_child")["pid"]
    sidecar.start("test.block", {})  # an unfinished method does not hold the exit
    os.kill(pid, 0)
    if how == "sigterm":
        sidecar.proc.send_signal(signal.SIGTERM)
    assert sidecar.close() == 0
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)
