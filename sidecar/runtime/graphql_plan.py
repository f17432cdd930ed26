"""Compiled answers to the common GraphQL queries: root fields over the schema's own resolvers
(lists, by id, the custom query) with flat scalar selections, aliases, literals and variables.
The executor's field-by-field completion is replaced by one function per selected field,
built once per document; arguments and variables are coerced by the library's own functions,
and each value is serialized by its type's own `serialize`, so an answer is the library's.
Anything else, and any request that would answer an error, is left to the library."""
import collections

from graphql.execution.values import get_argument_values, get_variable_values
from graphql.language import ast
from graphql.type import GraphQLList, GraphQLNonNull, GraphQLObjectType, GraphQLScalarType


class Unplanned(Exception):
    """This request is answered by the library (it fails, or a value needs its error)."""


class Info:
    """What the schema's resolvers read of the executor's resolve info."""

    __slots__ = ("context", "field_name")

    def __init__(self, context, field_name):
        self.context, self.field_name = context, field_name


def _flat(node):
    """Whether a node carries no directive (they are the library's to evaluate)."""
    return not node.directives


def _keyed(selection, with_arguments):
    """(response key, field) of a selection set's fields, or None unless every one is a plain
    field (no fragment or directive, arguments only where allowed) under a key of its own (the
    library merges repeated keys)."""
    keyed, seen = [], set()
    for sel in selection.selections:
        if not isinstance(sel, ast.Field) or not _flat(sel) or (sel.arguments and not with_arguments):
            return None
        key = sel.alias.value if sel.alias else sel.name.value
        if key in seen:
            return None
        seen.add(key)
        keyed.append((key, sel))
    return keyed


def _completer(gtype, selection, fields_of):
    """value -> answer of one field of type `gtype`; raises Unplanned where the library would
    answer an error. None when the shape is not planned."""
    if isinstance(gtype, (GraphQLNonNull, GraphQLList)):
        inner = _completer(gtype.of_type, selection, fields_of)
        if inner is None:
            return None
        if isinstance(gtype, GraphQLNonNull):
            def non_null(v):
                if v is None:
                    raise Unplanned
                return inner(v)
            return non_null

        def listed(v):
            if v is None:
                return None
            if not isinstance(v, (list, tuple)):
                raise Unplanned
            return [inner(x) for x in v]
        return listed
    if isinstance(gtype, GraphQLScalarType):
        if selection is not None:
            return None
        serialize = gtype.serialize

        def leaf(v):
            if v is None:
                return None
            s = serialize(v)
            if s is None:
                raise Unplanned
            return s
        return leaf
    if isinstance(gtype, GraphQLObjectType) and selection is not None:
        return _object(gtype, selection, fields_of)
    return None


def _object(gtype, selection, fields_of):
    publics = fields_of.get(gtype.name)
    if publics is None:
        return None
    keyed = _keyed(selection, with_arguments=False)
    if keyed is None:
        return None
    parts = []
    for key, sel in keyed:
        name = sel.name.value
        if name == "__typename":
            parts.append((key, None, gtype.name))
            continue
        field = gtype.fields.get(name)
        if field is None or name not in publics:
            return None
        fn = _completer(field.type, sel.selection_set, fields_of)
        if fn is None:
            return None
        parts.append((key, publics[name], fn))

    def row(v):
        if v is None:
            return None
        out = collections.OrderedDict()
        for key, public, fn in parts:
            out[key] = fn if public is None else fn(v.get(public))
        return out
    return row


class Plan:
    """One operation's root fields: (response key, field name, field, node, resolver, completer)."""

    def __init__(self, schema, operation, roots):
        self.schema, self.operation, self.roots = schema, operation, roots

    async def run(self, context, variables):
        """The answer's data; raises (Unplanned or the resolver's error) where the library
        would answer errors."""
        defs = self.operation.variable_definitions
        values = get_variable_values(self.schema, defs, variables) if defs else {}
        data = collections.OrderedDict()
        for key, name, field, node, resolve, complete in self.roots:
            if resolve is None:
                data[key] = name  # __typename
                continue
            args = get_argument_values(field.args, node.arguments, values)
            data[key] = complete(await resolve(None, Info(context, name), **args))
        return data


def _operation(doc, op_name):
    ops = [d for d in doc.definitions if isinstance(d, ast.OperationDefinition)]
    if len(doc.definitions) != len(ops):
        return None  # fragments
    if op_name is None:
        return ops[0] if len(ops) == 1 else None
    named = [o for o in ops if o.name is not None and o.name.value == op_name]
    return named[0] if len(named) == 1 else None


def plan(schema, resolvers, fields_of, doc, op_name):
    """The Plan of a validated document's operation, or None where the library answers it.
    `resolvers`: root field name -> the resolver without the executor's error handling;
    `fields_of`: object type name -> {GraphQL field name: row key}."""
    op = _operation(doc, op_name)
    if op is None or op.operation != "query" or not _flat(op):
        return None
    keyed = _keyed(op.selection_set, with_arguments=True)
    if keyed is None:
        return None
    query = schema.get_query_type()
    roots = []
    for key, sel in keyed:
        name = sel.name.value
        if name == "__typename":
            roots.append((key, query.name, None, sel, None, None))
            continue
        field = query.fields.get(name)
        if field is None or name not in resolvers:
            return None
        complete = _completer(field.type, sel.selection_set, fields_of)
        if complete is None:
            return None
        roots.append((key, name, field, sel, resolvers[name], complete))
    return Plan(schema, op, roots)
