"""The loopback HTTP listener (to become the proxy to preview servers).
For now it answers the health path and 404 for everything else."""
import json
import socket
import threading

from sidecar.log import log

HEALTH_PATH = "/__sidecar/health"
_MAX_HEAD = 64 * 1024


def start():
    """Binds 127.0.0.1 on a system-chosen port, serves in the background; gives the port."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(128)
    threading.Thread(target=_accept, args=(sock,), daemon=True, name="sidecar-http").start()
    return sock.getsockname()[1]


def _accept(sock):
    while True:
        try:
            conn, _ = sock.accept()
        except OSError as exc:
            log(f"http listener stopped: {exc.strerror}")
            return
        threading.Thread(target=_serve, args=(conn,), daemon=True, name="sidecar-http-conn").start()


def _read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > _MAX_HEAD:
            return None
        chunk = conn.recv(8192)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0]


def _respond(conn, status, body, head_only=False):
    reasons = {200: "OK", 400: "Bad Request", 404: "Not Found", 431: "Request Header Fields Too Large"}
    payload = json.dumps(body).encode()
    head = (
        f"HTTP/1.1 {status} {reasons[status]}\r\n"
        f"Content-Type: application/json\r\nContent-Length: {len(payload)}\r\nConnection: close\r\n\r\n"
    ).encode()
    conn.sendall(head if head_only else head + payload)


def _serve(conn):
    with conn:
        try:
            conn.settimeout(10)
            head = _read_head(conn)
            if head is None:
                _respond(conn, 400, {"error": "bad request"})
                return
            parts = head.split(b"\r\n", 1)[0].split(b" ")
            if len(parts) != 3 or not parts[2].startswith(b"HTTP/"):
                _respond(conn, 400, {"error": "bad request"})
                return
            method, target = parts[0], parts[1].split(b"?", 1)[0]
            head_only = method == b"HEAD"
            if target == HEALTH_PATH.encode() and method in (b"GET", b"HEAD"):
                _respond(conn, 200, {"status": "ok"}, head_only)
            else:
                _respond(conn, 404, {"error": "not found"}, head_only)
        except OSError:
            pass
