"""A gRPC server of the tests' own with every method kind, built from tester.proto's
descriptors at run time, with a reflection service of the chosen versions."""
import os
import subprocess
import tempfile
import time
from concurrent import futures

import grpc
import grpc_tools
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

from sidecar.testers import reflection

HERE = os.path.dirname(os.path.abspath(__file__))
PROTO = os.path.join(HERE, "data", "tester.proto")
SERVICE = "tester.v1.Tester"


def compile_descriptors():
    """tester.proto and its imports as FileDescriptorProtos, compiled by grpc_tools' protoc."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "set.pb")
        include = os.path.join(os.path.dirname(grpc_tools.__file__), "_proto")
        subprocess.run(
            ["/usr/bin/python3", "-m", "grpc_tools.protoc", f"-I{os.path.dirname(PROTO)}", f"-I{include}",
             "--include_imports", f"--descriptor_set_out={out}", os.path.basename(PROTO)],
            check=True, cwd=os.path.dirname(PROTO))
        with open(out, "rb") as f:
            return list(descriptor_pb2.FileDescriptorSet.FromString(f.read()).file)


class EchoGrpcServer:
    """`pki` (a TestPki) serves TLS with its server certificate and requires a client
    certificate of its CA; without it the server is plaintext."""

    def __init__(self, reflection_versions=(reflection.V1,), send_dependencies=True, pki=None):
        self.files = {fd.name: fd for fd in compile_descriptors()}
        pool = descriptor_pool.DescriptorPool()
        for fd in self.files.values():
            pool.Add(fd)
        factory = message_factory.MessageFactory(pool)
        self.Request = factory.GetPrototype(pool.FindMessageTypeByName("tester.v1.EchoRequest"))
        self.Reply = factory.GetPrototype(pool.FindMessageTypeByName("tester.v1.EchoReply"))
        self.send_dependencies = send_dependencies
        self.cancelled = []  # method names whose call the client cancelled
        handlers = [grpc.method_handlers_generic_handler(SERVICE, self._methods())]
        names = [SERVICE] + [f"{v}.{reflection.SERVICE}" for v in reflection_versions]
        for version in reflection_versions:
            handlers.append(self._reflection(version, names))
        self.server = grpc.server(futures.ThreadPoolExecutor(max_workers=8), handlers=handlers)
        if pki is None:
            self.port = self.server.add_insecure_port("127.0.0.1:0")
        else:
            creds = grpc.ssl_server_credentials([(pki.read("server.key"), pki.read("server.pem"))],
                                                root_certificates=pki.read("ca.pem"), require_client_auth=True)
            self.port = self.server.add_secure_port("127.0.0.1:0", creds)
        self.server.start()
        self.target = f"127.0.0.1:{self.port}"

    def stop(self):
        self.server.stop(0)

    # The service

    def _reply(self, request, context, seq=0, total=0):
        """A reply; `request` None leaves the echo out (the stream replies stay small)."""
        headers = {k: v for k, v in context.invocation_metadata() if k.startswith("x-")}
        reply = self.Reply(seq=seq, total=total, headers=headers)
        if request is not None:
            reply.echo.CopyFrom(request)
        return reply

    def _fail(self, request, context):
        if request.fail_code:
            code = next(c for c in grpc.StatusCode if c.value[0] == request.fail_code)
            context.abort(code, f"asked to fail with {request.fail_code}")

    def _methods(self):
        def echo(request, context):
            self._fail(request, context)
            return self._reply(request, context)

        def count(request, context):
            for i in range(request.count):
                if not context.is_active():
                    self.cancelled.append("Count")
                    return
                yield self._reply(None, context, seq=i)
                if request.pause.seconds or request.pause.nanos:
                    time.sleep(request.pause.seconds + request.pause.nanos / 1e9)
            self._fail(request, context)

        def total(requests, context):
            n, big = 0, 0
            for r in requests:
                n, big = n + 1, big + r.big
            return self._reply(None, context, seq=n, total=big)

        def chat(requests, context):
            for i, r in enumerate(requests):
                yield self._reply(r, context, seq=i)

        ser, de = self.Reply.SerializeToString, self.Request.FromString
        return {
            "Echo": grpc.unary_unary_rpc_method_handler(echo, de, ser),
            "Count": grpc.unary_stream_rpc_method_handler(count, de, ser),
            "Sum": grpc.stream_unary_rpc_method_handler(total, de, ser),
            "Chat": grpc.stream_stream_rpc_method_handler(chat, de, ser),
        }

    # Reflection

    def _file_of_symbol(self, symbol):
        for fd in self.files.values():
            prefix = fd.package + "." if fd.package else ""
            names = [prefix + m.name for m in fd.message_type] + [prefix + s.name for s in fd.service]
            names += [prefix + s.name + "." + m.name for s in fd.service for m in s.method]
            if symbol in names:
                return fd
        return None

    def _reflection(self, version, names):
        proto = next(p for p in reflection.PROTOCOLS if p.path.startswith(f"/{version}."))

        def info(requests, context):
            for req in requests:
                which = req.WhichOneof("message_request")
                resp = proto.Response()
                if which == "list_services":
                    for name in names:
                        resp.list_services_response.service.add(name=name)
                    yield resp
                    continue
                fd = (self.files.get(req.file_by_filename) if which == "file_by_filename"
                      else self._file_of_symbol(req.file_containing_symbol))
                if fd is None or (which == "file_by_filename" and not self.send_dependencies
                                  and fd.name.startswith("google/")):
                    resp.error_response.error_code = grpc.StatusCode.NOT_FOUND.value[0]
                    resp.error_response.error_message = "not found"
                else:
                    resp.file_descriptor_response.file_descriptor_proto.append(fd.SerializeToString())
                yield resp

        handler = grpc.stream_stream_rpc_method_handler(info, proto.Request.FromString, proto.Response.SerializeToString)
        return grpc.method_handlers_generic_handler(f"{version}.{reflection.SERVICE}", {reflection.METHOD: handler})
