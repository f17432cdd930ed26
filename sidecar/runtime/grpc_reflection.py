"""Server reflection, v1 and v1alpha (the same messages under two packages), answered from the
descriptor pool of the served files."""
import grpc

from .proto_model import Pool, field, message, new_file, stream_method

PACKAGES = ("grpc.reflection.v1", "grpc.reflection.v1alpha")
NOT_FOUND = grpc.StatusCode.NOT_FOUND.value[0]
UNIMPLEMENTED = grpc.StatusCode.UNIMPLEMENTED.value[0]


def reflection_file(package):
    """The descriptor of grpc-proto's reflection.proto for `package`."""
    f = new_file(f"{package.replace('.', '/')}/reflection.proto", package)
    message(f, "ServerReflectionRequest", [
        field("host", 1, "string"),
        field("file_by_filename", 3, "string", oneof="message_request"),
        field("file_containing_symbol", 4, "string", oneof="message_request"),
        field("file_containing_extension", 5, "ExtensionRequest", oneof="message_request"),
        field("all_extension_numbers_of_type", 6, "string", oneof="message_request"),
        field("list_services", 7, "string", oneof="message_request"),
    ], oneofs=["message_request"])
    message(f, "ExtensionRequest", [field("containing_type", 1, "string"), field("extension_number", 2, "int32")])
    message(f, "ServerReflectionResponse", [
        field("valid_host", 1, "string"),
        field("original_request", 2, "ServerReflectionRequest"),
        field("file_descriptor_response", 4, "FileDescriptorResponse", oneof="message_response"),
        field("all_extension_numbers_response", 5, "ExtensionNumberResponse", oneof="message_response"),
        field("list_services_response", 6, "ListServiceResponse", oneof="message_response"),
        field("error_response", 7, "ErrorResponse", oneof="message_response"),
    ], oneofs=["message_response"])
    message(f, "FileDescriptorResponse", [field("file_descriptor_proto", 1, "bytes", repeated=True)])
    message(f, "ExtensionNumberResponse", [field("base_type_name", 1, "string"),
                                           field("extension_number", 2, "int32", repeated=True)])
    message(f, "ListServiceResponse", [field("service", 1, "ServiceResponse", repeated=True)])
    message(f, "ServiceResponse", [field("name", 1, "string")])
    message(f, "ErrorResponse", [field("error_code", 1, "int32"), field("error_message", 2, "string")])
    s = f.service.add(name="ServerReflection")
    stream_method(s, "ServerReflectionInfo", "ServerReflectionRequest", "ServerReflectionResponse", package,
                  client=True, server=True)
    return f


class Reflection:
    """Answers reflection requests about `files` (FileDescriptorProtos, dependencies first) and
    about itself."""

    def __init__(self, files):
        self.pool = Pool(list(files) + [reflection_file(p) for p in PACKAGES])
        self._by_name = {f.name: f for f in self.pool.files}
        self._services = sorted(self.pool.services())

    def handlers(self):
        out = []
        for package in PACKAGES:
            req = self.pool.message(f"{package}.ServerReflectionRequest")
            resp = self.pool.message(f"{package}.ServerReflectionResponse")
            h = grpc.stream_stream_rpc_method_handler(
                self._stream(resp), request_deserializer=req.FromString, response_serializer=resp.SerializeToString)
            out.append(grpc.method_handlers_generic_handler(f"{package}.ServerReflection",
                                                            {"ServerReflectionInfo": h}))
        return out

    def _stream(self, resp_cls):
        async def info(requests, context):
            async for req in requests:
                yield self.answer(req, resp_cls)

        return info

    def answer(self, req, resp_cls):
        resp = resp_cls(valid_host=req.host)
        resp.original_request.CopyFrom(req)
        kind = req.WhichOneof("message_request")
        try:
            if kind == "list_services":
                for name in self._services:
                    resp.list_services_response.service.add(name=name)
            elif kind == "file_by_filename":
                self._files(resp, self.pool.pool.FindFileByName(req.file_by_filename).name)
            elif kind == "file_containing_symbol":
                self._files(resp, self.pool.pool.FindFileContainingSymbol(req.file_containing_symbol).name)
            elif kind == "file_containing_extension":
                ext = req.file_containing_extension
                msg = self.pool.pool.FindMessageTypeByName(ext.containing_type)
                self._files(resp, self.pool.pool.FindExtensionByNumber(msg, ext.extension_number).file.name)
            elif kind == "all_extension_numbers_of_type":
                msg = self.pool.pool.FindMessageTypeByName(req.all_extension_numbers_of_type)
                out = resp.all_extension_numbers_response
                out.base_type_name = msg.full_name
                out.extension_number.extend(sorted(e.number for e in self.pool.pool.FindAllExtensions(msg)))
            else:
                resp.error_response.error_code = UNIMPLEMENTED
                resp.error_response.error_message = "unknown reflection request"
        except KeyError as exc:
            resp.error_response.error_code = NOT_FOUND
            resp.error_response.error_message = str(exc.args[0] if exc.args else "not found")
        return resp

    def _files(self, resp, name):
        """The file and every file it depends on, itself first."""
        seen, order = set(), []

        def walk(n):
            if n not in seen:
                seen.add(n)
                order.append(n)
                for dep in self._by_name[n].dependency:
                    walk(dep)

        walk(name)
        resp.file_descriptor_response.file_descriptor_proto.extend(
            self._by_name[n].SerializeToString() for n in order)
