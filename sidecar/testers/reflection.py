"""The gRPC server-reflection protocol (v1 and v1alpha) as protobuf message classes.

No reflection package is in Debian, so the two versions' messages are described here; they
differ only in their package name."""
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

V1 = "grpc.reflection.v1"
V1ALPHA = "grpc.reflection.v1alpha"
SERVICE = "ServerReflection"
METHOD = "ServerReflectionInfo"

_F = descriptor_pb2.FieldDescriptorProto
_STR, _BYTES, _I32, _MSG = _F.TYPE_STRING, _F.TYPE_BYTES, _F.TYPE_INT32, _F.TYPE_MESSAGE
_REP = _F.LABEL_REPEATED

# message -> fields as (name, number, type, message type or None, label or None, oneof index or None)
_MESSAGES = {
    "ServerReflectionRequest": (
        ("host", 1, _STR, None, None, None),
        ("file_by_filename", 3, _STR, None, None, 0),
        ("file_containing_symbol", 4, _STR, None, None, 0),
        ("file_containing_extension", 5, _MSG, "ExtensionRequest", None, 0),
        ("all_extension_numbers_of_type", 6, _STR, None, None, 0),
        ("list_services", 7, _STR, None, None, 0),
    ),
    "ExtensionRequest": (
        ("containing_type", 1, _STR, None, None, None),
        ("extension_number", 2, _I32, None, None, None),
    ),
    "ServerReflectionResponse": (
        ("valid_host", 1, _STR, None, None, None),
        ("original_request", 2, _MSG, "ServerReflectionRequest", None, None),
        ("file_descriptor_response", 4, _MSG, "FileDescriptorResponse", None, 0),
        ("all_extension_numbers_response", 5, _MSG, "ExtensionNumberResponse", None, 0),
        ("list_services_response", 6, _MSG, "ListServiceResponse", None, 0),
        ("error_response", 7, _MSG, "ErrorResponse", None, 0),
    ),
    "FileDescriptorResponse": (("file_descriptor_proto", 1, _BYTES, None, _REP, None),),
    "ExtensionNumberResponse": (
        ("base_type_name", 1, _STR, None, None, None),
        ("extension_number", 2, _I32, None, _REP, None),
    ),
    "ListServiceResponse": (("service", 1, _MSG, "ServiceResponse", _REP, None),),
    "ServiceResponse": (("name", 1, _STR, None, None, None),),
    "ErrorResponse": (
        ("error_code", 1, _I32, None, None, None),
        ("error_message", 2, _STR, None, None, None),
    ),
}
_ONEOFS = {"ServerReflectionRequest": "message_request", "ServerReflectionResponse": "message_response"}


def file_proto(package):
    """The FileDescriptorProto of reflection.proto for one package version."""
    fd = descriptor_pb2.FileDescriptorProto(
        name=package.replace(".", "/") + "/reflection.proto", package=package, syntax="proto3"
    )
    for name, fields in _MESSAGES.items():
        msg = fd.message_type.add(name=name)
        if name in _ONEOFS:
            msg.oneof_decl.add(name=_ONEOFS[name])
        for fname, number, ftype, type_name, label, oneof in fields:
            f = msg.field.add(name=fname, number=number, type=ftype, label=label or _F.LABEL_OPTIONAL)
            if type_name:
                f.type_name = f".{package}.{type_name}"
            if oneof is not None:
                f.oneof_index = oneof
    svc = fd.service.add(name=SERVICE)
    svc.method.add(
        name=METHOD,
        input_type=f".{package}.ServerReflectionRequest",
        output_type=f".{package}.ServerReflectionResponse",
        client_streaming=True,
        server_streaming=True,
    )
    return fd


class Protocol:
    """Request and response classes and the method path of one reflection version."""

    def __init__(self, package):
        pool = descriptor_pool.DescriptorPool()
        pool.Add(file_proto(package))
        factory = message_factory.MessageFactory(pool)
        self.Request = factory.GetPrototype(pool.FindMessageTypeByName(package + ".ServerReflectionRequest"))
        self.Response = factory.GetPrototype(pool.FindMessageTypeByName(package + ".ServerReflectionResponse"))
        self.path = f"/{package}.{SERVICE}/{METHOD}"


PROTOCOLS = (Protocol(V1), Protocol(V1ALPHA))
