"""gRPC connections for the tester: reflection into a descriptor pool, JSON requests and
responses through protobuf's JSON mapping, unary calls and the three stream kinds."""
import os
import re
import socket
import ssl
import stat
import threading
import time

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory

from sidecar.core import Stream, StreamCancelled
from sidecar.errors import MethodError
from sidecar.testers import reflection
from sidecar.testers.handles import Handles
from sidecar.testers.json_schema import message_schema

CONNECT_WAIT_S = 3.0
REFLECTION_WAIT_S = 10.0
HIDDEN_SERVICES = ("grpc.reflection.", "grpc.health.")
# The shell's subscription queue holds 100 items and drops beyond that: a fast server
# stream is paced in bursts well under that size.
STREAM_BURST = 32
STREAM_ITEMS_PER_S = 10_000
TLS_FILE_LIMIT = 1 << 20  # certificates and keys are a few kB; refuse anything near this


def _system_roots():
    cafile = ssl.get_default_verify_paths().cafile or "/etc/ssl/certs/ca-certificates.crt"
    try:
        with open(cafile, "rb") as f:
            return f.read()
    except OSError:
        return None  # grpc's own roots; verification stays on either way


def _target(url):
    """host:port from "host:port", "http://host:port", "grpc://host:port" and the like."""
    if not isinstance(url, str) or not url.strip():
        raise MethodError("sidecar.invalid_params", "target_url must be a non-empty text")
    t = url.strip()
    if "://" in t:
        t = t.split("://", 1)[1]
    t = t.split("/", 1)[0]
    if not t:
        raise MethodError("sidecar.invalid_params", "target_url names no host")
    return t


def _status_error(err):
    code = err.code() if hasattr(err, "code") else None
    name = code.name if code is not None else "UNKNOWN"
    details = err.details() if hasattr(err, "details") else None
    return name, details or name


_PEM_BLOCK = re.compile(rb"-----BEGIN ([A-Z0-9 ]+)-----\r?\n[A-Za-z0-9+/=\s:,-]+?-----END \1-----")


def _tls_file(path, what, labels):
    """The bytes of a certificate or key file the user picked: a readable regular file holding
    at least one PEM block of one of `labels`."""
    if not isinstance(path, str) or not path:
        raise MethodError("sidecar.invalid_params", f"the {what} path must be a non-empty text")
    try:
        info = os.stat(path)
        if not stat.S_ISREG(info.st_mode):
            raise MethodError("grpc.tls_file_unreadable", f"the {what} at {path} is not a file")
        if info.st_size > TLS_FILE_LIMIT:
            raise MethodError("grpc.tls_file_invalid", f"the {what} at {path} is too large for a PEM file")
        with open(path, "rb") as f:
            data = f.read(TLS_FILE_LIMIT + 1)
    except OSError as exc:
        raise MethodError("grpc.tls_file_unreadable",
                          f"cannot read the {what} at {path}: {exc.strerror or type(exc).__name__}") from None
    found = [m.group(1).decode() for m in _PEM_BLOCK.finditer(data)]
    if "ENCRYPTED PRIVATE KEY" in found or b"Proc-Type: 4,ENCRYPTED" in data:
        raise MethodError("grpc.tls_file_invalid", f"the {what} at {path} is encrypted; give an unencrypted key")
    if not any(label in labels for label in found):
        raise MethodError("grpc.tls_file_invalid", f"the {what} at {path} is not a PEM {labels[0].lower()}")
    return data


_KEY_LABELS = ("PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY")


def tls_credentials(ca_cert_path=None, client_cert_path=None, client_key_path=None):
    """Channel credentials from the TLS files the user chose: their CA (else the system's roots)
    and, for mutual TLS, the client's certificate and key."""
    if bool(client_cert_path) != bool(client_key_path):
        raise MethodError("grpc.tls_key_pair_incomplete",
                          "mutual TLS needs both the client certificate and the client key")
    roots = _tls_file(ca_cert_path, "CA certificate", ("CERTIFICATE",)) if ca_cert_path else _system_roots()
    if ca_cert_path:
        try:
            ssl.create_default_context(cadata=roots.decode("ascii", "replace"))
        except (ssl.SSLError, ValueError):
            raise MethodError("grpc.tls_file_invalid",
                              f"the CA certificate at {ca_cert_path} holds no usable certificate") from None
    chain = key = None
    if client_cert_path:
        chain = _tls_file(client_cert_path, "client certificate", ("CERTIFICATE",))
        key = _tls_file(client_key_path, "client key", _KEY_LABELS)
        try:
            ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT).load_cert_chain(
                client_cert_path, client_key_path, password=lambda: b"")  # never a passphrase prompt
        except (ssl.SSLError, OSError):
            raise MethodError("grpc.tls_file_invalid",
                              "the client certificate and the client key do not belong together") from None
    return grpc.ssl_channel_credentials(root_certificates=roots, private_key=key, certificate_chain=chain)


class Connection:
    def __init__(self, target, credentials=None):
        """A channel to `target`: plaintext without credentials, TLS with them."""
        self.target = target
        self.channel = grpc.secure_channel(target, credentials) if credentials else grpc.insecure_channel(target)
        self.closed = False  # Disconnect closed it: its calls end as cancelled, not as failures
        self.pool = None  # filled by reflection
        self._factory = None
        self._lock = threading.Lock()

    # Reflection

    def _reflect(self, protocol, request):
        call = self.channel.stream_stream(
            protocol.path,
            request_serializer=protocol.Request.SerializeToString,
            response_deserializer=protocol.Response.FromString,
        )
        for response in call(iter([request]), timeout=REFLECTION_WAIT_S):
            if response.HasField("error_response"):
                raise MethodError(
                    "grpc.reflection_failed",
                    f"reflection error {response.error_response.error_code}: {response.error_response.error_message}",
                )
            return response
        raise MethodError("grpc.reflection_failed", "reflection answered nothing")

    def _protocol(self):
        """The first reflection version the server implements, and its service names."""
        for protocol in reflection.PROTOCOLS:
            try:
                response = self._reflect(protocol, protocol.Request(list_services=""))
            except grpc.RpcError as err:
                if err.code() == grpc.StatusCode.UNIMPLEMENTED:
                    continue
                name, details = _status_error(err)
                code = "grpc.unreachable" if name == "UNAVAILABLE" else "grpc.reflection_failed"
                raise MethodError(code, f"{name}: {details}") from None
            return protocol, [s.name for s in response.list_services_response.service]
        raise MethodError("grpc.reflection_unavailable", "the server offers no reflection service")

    def _load_files(self, protocol, services):
        protos = {}

        def fetch(request):
            response = self._reflect(protocol, request)
            for raw in response.file_descriptor_response.file_descriptor_proto:
                fd = descriptor_pb2.FileDescriptorProto.FromString(raw)
                protos.setdefault(fd.name, fd)

        for name in services:
            fetch(protocol.Request(file_containing_symbol=name))
        pending = [d for fd in list(protos.values()) for d in fd.dependency]
        while pending:
            dep = pending.pop()
            if dep in protos:
                continue
            try:
                fetch(protocol.Request(file_by_filename=dep))
            except (MethodError, grpc.RpcError):
                protos[dep] = _bundled_file(dep)  # a well-known type the server did not send
            pending.extend(protos[dep].dependency)

        pool = descriptor_pool.DescriptorPool()
        added = set()

        def add(name):
            if name in added:
                return
            added.add(name)
            for dep in protos[name].dependency:
                add(dep)
            pool.Add(protos[name])

        for name in protos:
            add(name)
        return pool

    def list_methods(self):
        protocol, names = self._protocol()
        services = [n for n in names if not n.startswith(HIDDEN_SERVICES)]
        pool = self._load_files(protocol, services)
        with self._lock:
            self.pool, self._factory = pool, message_factory.MessageFactory(pool)
        out = []
        for name in services:
            svc = pool.FindServiceByName(name)
            out.append({
                "name": name,
                "methods": [
                    {"name": m.name, "client_streaming": m.client_streaming, "server_streaming": m.server_streaming}
                    for m in svc.methods
                ],
            })
        return out

    # Methods and messages

    def method(self, full_name):
        """The method descriptor of "package.Service.Method" (or "package.Service/Method")."""
        if not isinstance(full_name, str) or not full_name:
            raise MethodError("sidecar.invalid_params", "method must be a non-empty text")
        if self.pool is None:
            self.list_methods()
        service, _, name = full_name.replace("/", ".").rpartition(".")
        try:
            return self.pool.FindServiceByName(service).methods_by_name[name]
        except KeyError:
            raise MethodError("grpc.unknown_method", f"no method {full_name} on this server") from None

    def message_class(self, desc):
        with self._lock:
            return self._factory.GetPrototype(desc)

    def describe(self, full_name):
        return message_schema(self.method(full_name).input_type)

    def call(self, desc, kind):
        """The grpc multi-callable of a method for one of "unary", "server", "client", "bidi"."""
        req, resp = self.message_class(desc.input_type), self.message_class(desc.output_type)
        path = f"/{desc.containing_service.full_name}/{desc.name}"
        make = {
            "unary": self.channel.unary_unary,
            "server": self.channel.unary_stream,
            "client": self.channel.stream_unary,
            "bidi": self.channel.stream_stream,
        }[kind]
        return make(path, request_serializer=req.SerializeToString, response_deserializer=resp.FromString), req

    def close(self):
        self.closed = True
        self.channel.close()


def _bundled_file(name):
    """A well-known type's file from protobuf's own copy."""
    from google.protobuf import (any_pb2, duration_pb2, empty_pb2, field_mask_pb2, struct_pb2,  # noqa: F401
                                 timestamp_pb2, wrappers_pb2)

    try:
        desc = descriptor_pool.Default().FindFileByName(name)
    except KeyError:
        raise MethodError("grpc.reflection_failed", f"the server cannot describe {name}") from None
    fd = descriptor_pb2.FileDescriptorProto()
    desc.CopyToProto(fd)
    return fd


def to_message(cls, value):
    """A JSON value as a message of `cls`; a value that does not fit is INVALID_ARGUMENT."""
    msg = cls()
    try:
        json_format.ParseDict(value if value is not None else {}, msg)
    except (json_format.ParseError, TypeError, ValueError, AttributeError) as exc:
        raise InvalidRequest(str(exc)) from None
    return msg


def to_json(msg):
    return json_format.MessageToDict(msg, including_default_value_fields=True, preserving_proto_field_name=True)


class InvalidRequest(Exception):
    pass


def metadata(pairs):
    """[key, value] rows as call metadata: empty keys dropped, keys lower-cased."""
    if pairs is None:
        return ()
    if not isinstance(pairs, list):
        raise MethodError("sidecar.invalid_params", "metadata must be an array of [key, value] pairs")
    out = []
    for pair in pairs:
        if not (isinstance(pair, list) and len(pair) == 2 and all(isinstance(p, str) for p in pair)):
            raise MethodError("sidecar.invalid_params", "each metadata entry must be a [key, value] pair of texts")
        key = pair[0].strip().lower()
        if key:
            out.append((key, pair[1]))
    return tuple(out)


def timeout(deadline_ms):
    if deadline_ms is None:
        return None
    if isinstance(deadline_ms, bool) or not isinstance(deadline_ms, (int, float)) or deadline_ms < 0:
        raise MethodError("sidecar.invalid_params", "deadline_ms must be a non-negative number")
    return deadline_ms / 1000 if deadline_ms > 0 else None


# The connection table

_connections = Handles("grpc-", missing_code="grpc.not_connected",
                       missing_reason="no such gRPC connection; connect again")


def connect(target_url, tls, ca_cert_path=None, client_cert_path=None, client_key_path=None):
    target = _target(target_url)
    creds = tls_credentials(ca_cert_path, client_cert_path, client_key_path) if tls else None
    conn = Connection(target, creds)
    try:
        grpc.channel_ready_future(conn.channel).result(timeout=CONNECT_WAIT_S)
    except grpc.FutureTimeoutError:
        conn.close()
        raise MethodError("grpc.unreachable", _unreachable_reason(target, tls)) from None
    return _connections.add(conn)


def _unreachable_reason(target, tls):
    """Why no channel came up, told apart by one plain TCP connection: nothing listening, no
    answer at all, or a listener that does not speak gRPC the way it was asked (TLS or not)."""
    host, _, port = target.rpartition(":")
    host = host.strip("[]")
    try:
        address = (host, int(port))
    except ValueError:
        return f"no gRPC server answered at {target} within {CONNECT_WAIT_S:g} s"
    try:
        with socket.create_connection(address, timeout=CONNECT_WAIT_S / 2):
            pass
    except ConnectionRefusedError:
        return f"nothing listens at {target}: the connection was refused"
    except socket.gaierror:
        return f"the host name {host} could not be resolved"
    except OSError:
        return f"{host} did not answer within {CONNECT_WAIT_S:g} s"
    if tls:
        return (f"{target} takes connections, but the TLS handshake failed: the server may not use TLS, "
                "or its certificate is not trusted")
    return f"{target} takes connections, but does not answer plaintext gRPC: the server may need TLS"


get = _connections.get


def disconnect(connection_id):
    conn = _connections.pop(connection_id)
    if conn is not None:
        conn.close()


def _method_of_kind(conn, method, kind):
    desc = conn.method(method)
    if (kind in ("client", "bidi")) != desc.client_streaming or (kind in ("server", "bidi")) != desc.server_streaming:
        raise MethodError("grpc.wrong_method_kind", f"{method} is not a {kind} method")
    return desc


def invoke_unary(conn, method, request_json, pairs, deadline_ms):
    desc = _method_of_kind(conn, method, "unary")
    call, req_cls = conn.call(desc, "unary")
    md, wait = metadata(pairs), timeout(deadline_ms)
    try:
        request = to_message(req_cls, request_json)
    except InvalidRequest as exc:
        return {"status": "INVALID_ARGUMENT", "error": f"request does not match {desc.input_type.full_name}: {exc}"}
    try:
        response = _start(conn, lambda: call(request, timeout=wait, metadata=md))
    except grpc.RpcError as err:
        name, details = _status_error(err)
        return {"status": name, "error": details}
    return {"status": "OK", "response_json": to_json(response)}


class Pacer:
    """Lets a fast stream through in bursts at a bounded rate."""

    def __init__(self, burst=STREAM_BURST, rate=STREAM_ITEMS_PER_S):
        self._burst, self._interval = burst, burst / rate
        self._n, self._start = 0, time.monotonic()

    def tick(self):
        self._n += 1
        if self._n >= self._burst:
            wait = self._interval - (time.monotonic() - self._start)
            if wait > 0:
                time.sleep(wait)
            self._n, self._start = 0, time.monotonic()


def watch_cancel(stream, call):
    """Cancels `call` once the shell cancels `stream`; ends with the call."""
    done = threading.Event()

    def run():
        while not done.is_set():
            if stream.cancelled.wait(0.05):
                call.cancel()
                return

    threading.Thread(target=run, daemon=True, name="grpc-cancel-watch").start()
    return done


def _disconnected():
    return MethodError("grpc.cancelled", "the connection was closed by Disconnect", {"status": "CANCELLED"})


def _start(conn, begin):
    """Starts a call; a channel that Disconnect closed meanwhile refuses it with ValueError."""
    try:
        return begin()
    except ValueError:
        if conn.closed:
            raise _disconnected() from None
        raise


def _stream_error(err, stream, conn):
    if stream.cancelled.is_set():
        raise StreamCancelled()
    if conn.closed:
        raise _disconnected() from None
    name, details = _status_error(err)
    raise MethodError("grpc." + name.lower(), details, {"status": name}) from None


# An error item that reports a skipped client frame and leaves the call running; every other
# error of a stream is its end.
SKIPPED_FRAME = {"skipped_frame": True}


def _client_requests(first, cls, stream, finished):
    """The first request, then each client frame until the half-close or the call's end. A frame
    that does not parse is answered with an error item and skipped."""
    yield first
    while not finished.is_set():
        try:
            item = stream.recv(timeout=0.2)
        except TimeoutError:
            continue  # a call that ended without the half-close must not keep this thread
        except StreamCancelled:
            return
        if item is Stream.END:
            return
        try:
            yield to_message(cls, item)
        except InvalidRequest as exc:
            try:
                stream.send_error(MethodError("grpc.invalid_argument", f"client frame skipped: {exc}",
                                              SKIPPED_FRAME))
            except StreamCancelled:
                return


def run_stream(conn, kind, method, request_json, pairs, deadline_ms, stream):
    """One streaming call ("server", "client" or "bidi") on a subscription: each response is
    an item {"response_json": ...}; a non-OK status ends the stream with an error frame."""
    desc = _method_of_kind(conn, method, kind)
    call, req_cls = conn.call(desc, kind)
    md, wait = metadata(pairs), timeout(deadline_ms)
    try:
        first = to_message(req_cls, request_json)
    except InvalidRequest as exc:
        raise MethodError("grpc.invalid_argument", f"request does not match {desc.input_type.full_name}: {exc}")
    finished = threading.Event()
    request = first if kind == "server" else _client_requests(first, req_cls, stream, finished)
    try:
        if kind == "client":
            future = _start(conn, lambda: call.future(request, timeout=wait, metadata=md))
            done = watch_cancel(stream, future)
            try:
                response = future.result()
            except grpc.FutureCancelledError:
                if conn.closed and not stream.cancelled.is_set():
                    raise _disconnected() from None
                raise StreamCancelled() from None
            except grpc.RpcError as err:
                _stream_error(err, stream, conn)
            finally:
                done.set()
            stream.send({"response_json": to_json(response)})
            return
        responses = _start(conn, lambda: call(request, timeout=wait, metadata=md))
        done = watch_cancel(stream, responses)
        pacer = Pacer()
        try:
            for response in responses:
                stream.send({"response_json": to_json(response)})
                pacer.tick()
        except StreamCancelled:
            responses.cancel()
            raise
        except grpc.RpcError as err:
            _stream_error(err, stream, conn)
        finally:
            done.set()
    finally:
        finished.set()
