"""Descriptors of proto3 files from compact tables, and message classes in a private pool."""
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

F = descriptor_pb2.FieldDescriptorProto
SCALARS = {
    "double": F.TYPE_DOUBLE, "float": F.TYPE_FLOAT, "int64": F.TYPE_INT64, "int32": F.TYPE_INT32,
    "bool": F.TYPE_BOOL, "string": F.TYPE_STRING, "bytes": F.TYPE_BYTES,
}


def field(name, number, type_, repeated=False, oneof=None, optional=False):
    """One field: `type_` is a scalar name or the name of a message of the same file."""
    return (name, number, type_, repeated, oneof, optional)


def message(file, name, fields, oneofs=()):
    """Adds message `name` to `file` (a FileDescriptorProto). Fields marked optional get proto3
    presence, which needs one synthetic oneof each, declared after the real ones."""
    m = file.message_type.add(name=name)
    oneofs = list(oneofs)
    for o in oneofs:
        m.oneof_decl.add(name=o)
    synthetic = len(oneofs)
    for f in fields:
        if f[5]:
            m.oneof_decl.add(name="_" + f[0])
    for fname, number, type_, repeated, oneof, optional in fields:
        fd = m.field.add(name=fname, number=number, json_name=json_name(fname))
        fd.label = F.LABEL_REPEATED if repeated else F.LABEL_OPTIONAL
        if type_ in SCALARS:
            fd.type = SCALARS[type_]
        else:
            fd.type = F.TYPE_MESSAGE
            fd.type_name = f".{file.package}.{type_}" if file.package else f".{type_}"
        if oneof is not None:
            fd.oneof_index = oneofs.index(oneof)
        if optional:
            fd.proto3_optional = True
            fd.oneof_index = synthetic
            synthetic += 1
    return m


def json_name(name):
    """protoc's lowerCamelCase JSON name of a field."""
    out, upper = [], False
    for ch in name:
        if ch == "_":
            upper = True
        elif upper:
            out.append(ch.upper())
            upper = False
        else:
            out.append(ch)
    return "".join(out)


def new_file(name, package):
    return descriptor_pb2.FileDescriptorProto(name=name, package=package, syntax="proto3")


def stream_method(service, name, input_type, output_type, package, client=False, server=False):
    service.method.add(name=name, input_type=f".{package}.{input_type}", output_type=f".{package}.{output_type}",
                       client_streaming=client, server_streaming=server)


class Pool:
    """Files added in order to one private descriptor pool, with their message classes."""

    def __init__(self, files):
        self.files = list(files)
        self.pool = descriptor_pool.DescriptorPool()
        for f in self.files:
            self.pool.Add(f)
        self._factory = message_factory.MessageFactory(self.pool)

    def message(self, full_name):
        return self._factory.GetPrototype(self.pool.FindMessageTypeByName(full_name))

    def services(self):
        return [f"{f.package}.{s.name}" if f.package else s.name for f in self.files for s in f.service]
