"""What one GraphQL request may cost, checked before it is validated or executed: the server is
one event loop, and the library's parser recurses, its field-merging validation is quadratic in
fields of one name, and fragments multiply what a short text asks for. A request over a limit
is answered at once with the limit it broke."""
import re

from graphql import GraphQLList, GraphQLNonNull
from graphql.language import ast
from graphql.type.introspection import SchemaMetaFieldDef, TypeMetaFieldDef, TypeNameMetaFieldDef

MAX_DOCUMENT = 32 * 1024  # characters of the query text
MAX_NAMES = 3000  # names in the text: bounds the parser's time before it runs
MAX_NESTING = 64  # brackets inside brackets: the parser recurses per level
MAX_FIELDS = 2000  # fields selected, fragments expanded
MAX_ALIASES = 200
MAX_SAME_NAME_PAIRS = 500  # pairs of fields answering under one name in one selection
MAX_INTROSPECTION_DEPTH = 15  # the usual schema query of tools nests 13 deep
MAX_VALUES = 200_000  # rows times fields of the largest answer the query can have

_IGNORED = re.compile(r'"""(?:[^"\\]|\\.|"(?!""))*"""|"(?:[^"\\\n]|\\.)*"|#[^\n]*')
_BRACKET = re.compile(r"[{}\[\]()]")
_NAME = re.compile(r"[_A-Za-z][_0-9A-Za-z]*")
_META = {"__schema": SchemaMetaFieldDef, "__type": TypeMetaFieldDef, "__typename": TypeNameMetaFieldDef}


class TooCostly(Exception):
    """The limit a request broke, in words for the client."""


def check_text(text):
    """Limits of the text itself, before the parser sees it."""
    if len(text) > MAX_DOCUMENT:
        raise TooCostly(f"the query is longer than {MAX_DOCUMENT} characters")
    bare = _IGNORED.sub(" ", text)
    if len(_NAME.findall(bare)) > MAX_NAMES:
        raise TooCostly(f"the query holds more than {MAX_NAMES} names")
    depth = 0
    for m in _BRACKET.finditer(bare):
        if m.group(0) in "{[(":
            depth += 1
            if depth > MAX_NESTING:
                raise TooCostly(f"the query nests brackets deeper than {MAX_NESTING} levels")
        else:
            depth -= 1


def _unwrap(t):
    while isinstance(t, GraphQLNonNull):
        t = t.of_type
    return t


def _named(t):
    t = _unwrap(t)
    while isinstance(t, (GraphQLList, GraphQLNonNull)):
        t = t.of_type
    return t


class _Walk:
    def __init__(self, schema, fragments, max_depth, default_limit, max_limit):
        self.schema, self.fragments = schema, fragments
        self.max_depth, self.default_limit, self.max_limit = max_depth, default_limit, max_limit
        self.fields = self.aliases = self.pairs = self.values = 0

    def _flatten(self, selection_set, parent, stack, out):
        """The fields of a selection set with its fragments expanded: [(field, parent type)]."""
        for sel in selection_set.selections:
            if isinstance(sel, ast.Field):
                out.append((sel, parent))
            elif isinstance(sel, ast.InlineFragment):
                cond = self.schema.get_type(sel.type_condition.name.value) if sel.type_condition else parent
                self._flatten(sel.selection_set, cond, stack, out)
            elif isinstance(sel, ast.FragmentSpread):
                name = sel.name.value
                if name in stack:
                    raise TooCostly(f"the fragment {name} spreads itself")
                frag = self.fragments.get(name)
                if frag is not None:  # an unknown one is the validation's to report
                    self._flatten(frag.selection_set, self.schema.get_type(frag.type_condition.name.value),
                                  stack | {name}, out)
            if len(out) > MAX_FIELDS:
                raise TooCostly(f"the query selects more than {MAX_FIELDS} fields, fragments expanded")

    def _rows(self, field, definition):
        """How many rows a list field can answer, by its limit argument."""
        if definition is None or "limit" not in definition.args:
            return 1
        arg = next((a for a in field.arguments if a.name.value == "limit"), None)
        if arg is None:
            return self.default_limit
        if isinstance(arg.value, ast.IntValue):
            return max(0, min(int(arg.value.value), self.max_limit))
        return self.max_limit  # a variable: the most it may ask for

    def selection(self, selection_set, parent, depth, rows, introspection, stack):
        fields = []
        self._flatten(selection_set, parent, stack, fields)
        names = {}
        for field, owner in fields:
            self.fields += 1
            if self.fields > MAX_FIELDS:
                raise TooCostly(f"the query selects more than {MAX_FIELDS} fields, fragments expanded")
            if field.alias is not None:
                self.aliases += 1
                if self.aliases > MAX_ALIASES:
                    raise TooCostly(f"the query uses more than {MAX_ALIASES} aliases")
            key = (field.alias or field.name).value
            self.pairs += names.get(key, 0)
            names[key] = names.get(key, 0) + 1
            if self.pairs > MAX_SAME_NAME_PAIRS:
                raise TooCostly("the query repeats one field name too often in a selection")
            name = field.name.value
            meta = name.startswith("__")
            inner = introspection or meta
            level = depth + 1
            if inner and level > MAX_INTROSPECTION_DEPTH:
                raise TooCostly(f"the introspection query is nested deeper than {MAX_INTROSPECTION_DEPTH} levels")
            if not inner and level > self.max_depth:
                raise TooCostly(f"the query is nested deeper than {self.max_depth} levels")
            fields_of = getattr(owner, "fields", None) if owner is not None else None
            definition = _META.get(name) if meta else (fields_of or {}).get(name)
            if field.selection_set is None:
                if not inner:
                    self.values += rows
                    if self.values > MAX_VALUES:
                        raise TooCostly(f"the answer could hold more than {MAX_VALUES} values (rows times fields)")
                continue
            child_rows = rows
            if definition is not None and not inner and isinstance(_unwrap(definition.type), GraphQLList):
                child_rows = rows * self._rows(field, definition)
            child = _named(definition.type) if definition is not None else None
            self.selection(field.selection_set, child, level, child_rows, inner, stack)


def check_document(doc, schema, max_depth, default_limit, max_limit):
    """Limits of a parsed document, over every operation it holds."""
    fragments = {d.name.value: d for d in doc.definitions if isinstance(d, ast.FragmentDefinition)}
    walk = _Walk(schema, fragments, max_depth, default_limit, max_limit)
    roots = {"query": schema.get_query_type(), "mutation": schema.get_mutation_type(),
             "subscription": schema.get_subscription_type()}
    for d in doc.definitions:
        if isinstance(d, ast.OperationDefinition):
            walk.selection(d.selection_set, roots.get(d.operation), 0, 1, False, frozenset())
        elif isinstance(d, ast.FragmentDefinition):
            # unused fragments are validated too; their own fields count once
            on = d.type_condition.name.value
            walk.selection(d.selection_set, schema.get_type(on), 0, 1, on.startswith("__"), frozenset({d.name.value}))
