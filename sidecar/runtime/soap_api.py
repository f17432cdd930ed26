"""The SOAP 1.1 endpoint of a bundle: POST /soap takes an envelope, GET /soap?wsdl gives the
WSDL with this server's own address. Every failure is answered as a SOAP fault."""
import json

from starlette.responses import Response

from .app import log
from .soap import MAX_BODY, Fault, envelope, fault, key_elements, operations, parse, wsdl
from . import served
from .resources import element_kind, key_columns, repeated, writes
from .values import strict_json
from .web import Answer, HttpError, header

XML = "text/xml; charset=utf-8"
XML_TYPE = XML.encode()
# SOAP 1.1 and 1.2 media types: a page of another site can send neither without asking first
SOAP_TYPES = ("text/xml", "application/soap+xml")
DEFAULT_LIMIT, MAX_LIMIT = 20, 1000
_DOUBLE_NAMES = {"nan": "NaN", "inf": "INF", "-inf": "-INF"}


def _xml_text(kind, v):
    if v is None:
        return None
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, (dict, list)):
        return json.dumps(v, separators=(",", ":"), ensure_ascii=False)
    if kind == "float" and v in _DOUBLE_NAMES:
        return _DOUBLE_NAMES[v]
    return str(v)


def _json_arg(kind, text):
    """Request text as the JSON value the table's decoders take: an array's repeated elements
    as a list."""
    if kind == "array":
        return None if text is None else list(text) if isinstance(text, list) else [text]
    if isinstance(text, list):
        raise Fault("Client", "an element that is not an array is given more than once")
    if text is None or kind != "json":
        return text
    try:
        return strict_json(text)
    except ValueError:
        raise Fault("Client", "the value must be JSON text") from None


def _int_arg(args, name, default):
    raw = args.get(name)
    if raw is None or raw == "":
        return default
    if isinstance(raw, list):
        raise Fault("Client", f"{name} is given more than once")
    try:
        return int(raw.strip())
    except ValueError:
        raise Fault("Client", f"{name} must be an integer") from None


class Table:
    def __init__(self, data, svc, tns):
        self.data, self.tns = data, tns
        self.type = svc["type"]
        shown = data.st.shown
        # (public name, element, kind of its text, repeated) of each served column
        self.cols = [(c["public"], svc["fields"][c["name"]], "string" if c["masked"] else
                      element_kind(c), repeated(c)) for c in shown]
        self.inputs = {svc["fields"][c["name"]]: (c["public"], c["kind"]) for c in shown if c["writable"]}
        self.key_names = [n for n, _ in key_elements(data.res, svc["fields"])] if data.keys else []

    def _item(self, row):
        out = []
        for pub, f, kind, rep in self.cols:
            v = row[pub]
            if rep:
                out += [(f, _xml_text(kind, x)) for x in v or ()]
            else:
                out.append((f, _xml_text(kind, v)))
        return out

    def _body(self, args, skip=()):
        out = {}
        for name, text in args.items():
            if name in skip:
                continue
            if name not in self.inputs:
                raise Fault("Client", f"{name} is not a writable field")
            pub, kind = self.inputs[name]
            out[pub] = _json_arg(kind, text)
        return out

    def _key(self, args):
        for name in self.key_names:
            if args.get(name) is None:
                raise Fault("Client", f"{name} is required")
        return self.data.key_values([args[n] for n in self.key_names])

    async def get_all(self, args, db):
        limit = min(max(_int_arg(args, "limit", DEFAULT_LIMIT), 0), MAX_LIMIT)
        rows, _ = await self.data.page([], None, limit, max(_int_arg(args, "offset", 0), 0))
        total = await self.data.count()
        return [("item", self._item(r)) for r in rows] + [("total", str(int(total)))]

    async def get_by_id(self, args, db):
        row = await self.data.one(self._key(args))
        if row is None:
            raise Fault("Client", f"no {self.data.res['table']} row has this id")
        return [("item", self._item(row))]

    async def create(self, args, db):
        cols, values = self.data.values(self._body(args), "create")
        return [("item", self._item(await self.data.create(cols, values)))]

    async def update(self, args, db):
        key = self._key(args)
        cols, values = self.data.values(self._body(args, skip=self.key_names), "patch")
        row = await self.data.update(key, cols, values, False)
        if row is None:
            raise Fault("Client", f"no {self.data.res['table']} row has this id")
        return [("item", self._item(row))]

    async def delete(self, args, db):
        if not await self.data.delete(self._key(args)):
            raise Fault("Client", f"no {self.data.res['table']} row has this id")
        return [("success", "true"), ("message", "deleted")]


class Api:
    def __init__(self, plan, dialect, db, policy=None, openapi=None):
        self.plan, self.db = plan, db  # SOAP bundles carry no access rules
        s = plan["soap"]
        self.tns = s["namespace"]
        resources = {r["table"]: r for r in served.resources(plan)}
        self.ops = {}
        for svc in s["tables"]:
            res = resources[svc["table"]]
            table = Table(served.data(res, plan, dialect, db), svc, self.tns)
            t = svc["type"]
            fns = {f"GetAll{t}": table.get_all, f"Get{t}ById": table.get_by_id, f"Create{t}": table.create,
                   f"Update{t}": table.update, f"Delete{t}": table.delete}
            for op, _, resp in operations(svc, bool(key_columns(res)), writes(res)):
                self.ops[op] = (fns[op], resp)

    def route(self, method, path):
        if path != "/soap":
            return None
        if method == "GET":
            return self.describe, ()
        if method == "POST":
            return self.call, ()
        return Response(fault("Client", "use POST for calls and GET /soap?wsdl for the WSDL"), 405, media_type=XML)

    async def describe(self, scope, receive):
        if scope.get("query_string", b"").split(b"&")[0].lower() != b"wsdl":
            return Response(fault("Client", "the WSDL is at /soap?wsdl"), 404, media_type=XML)
        return Response(wsdl(self.plan, f"http://{header(scope, b'host')}/soap"), media_type=XML)

    async def call(self, scope, receive):
        ctype = (header(scope, b"content-type") or "").split(";", 1)[0].strip().lower()
        if ctype not in SOAP_TYPES:
            return Response(fault("Client", "the request must be text/xml or application/soap+xml"), 415,
                            media_type=XML)
        try:
            op, args = parse(await _body(receive))
            if op not in self.ops:
                raise Fault("Client", f"no operation {op}")
            fn, resp = self.ops[op]
            return Answer(envelope(self.tns, resp, await fn(args, self.db)), content_type=XML_TYPE)
        except Fault as exc:
            code, text = exc.code, exc.text
        except HttpError as exc:
            code, text = "Client", exc.message
        except Exception as exc:
            mapped = self.db.classify(exc)
            if mapped is None:
                log(f"SOAP call failed: {type(exc).__name__}")
                code, text = "Server", "the request failed"
            else:
                code, text = "Server" if mapped.status >= 500 else "Client", mapped.message
        return Response(fault(code, text), 500, media_type=XML)


async def _body(receive):
    chunks, size = [], 0
    while True:
        msg = await receive()
        if msg["type"] == "http.disconnect":
            raise Fault("Client", "the client went away")
        chunk = msg.get("body", b"")
        size += len(chunk)
        if size > MAX_BODY:
            raise Fault("Client", "the request is larger than 1 MiB")
        chunks.append(chunk)
        if not msg.get("more_body"):
            return b"".join(chunks)
