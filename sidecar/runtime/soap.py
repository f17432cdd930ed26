"""SOAP 1.1 of a bundle: the WSDL 1.1 document (document/literal, wrapped) with the XSD of the
rows, request envelopes parsed without DTDs or entities, answers and faults."""
import re

from lxml import etree

from . import served
from .resources import element_kind, key_columns, key_records, repeated, writes

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
WSDL = "http://schemas.xmlsoap.org/wsdl/"
WSOAP = "http://schemas.xmlsoap.org/wsdl/soap/"
XSD = "http://www.w3.org/2001/XMLSchema"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
HTTP_TRANSPORT = "http://schemas.xmlsoap.org/soap/http"
XSD_TYPES = {"int32": "int", "int64": "long", "float": "double", "bool": "boolean", "binary": "base64Binary"}
MAX_BODY = 1 << 20
MAX_ATTRIBUTES = 1000
_ATTRIBUTE = re.compile(rb"""\s[^\s<>="']+\s*=\s*["']""")


class Fault(Exception):
    """A SOAP fault: `code` is "Client" or "Server"."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code, self.text = code, text


def xsd_type(col):
    """An array is a repeated element of its element's type."""
    if col.get("masked"):
        return "xsd:string"
    return "xsd:" + XSD_TYPES.get(element_kind(col), "string")


def _column(name, col):
    out = {"name": name, "type": xsd_type(col), "minOccurs": 0, "nillable": "true"}
    if repeated(col):  # no element for a null or empty array
        out["maxOccurs"] = "unbounded"
    return out


def key_elements(r, fields):
    """(element, column) of the request elements that address one row: "id" for a one-column
    key, else one element per key column, in key order."""
    keys = key_records(r)
    return [("id", keys[0])] if len(keys) == 1 else [(fields[c["name"]], c) for c in keys]


def operations(svc, keyed, w=("insert", "update", "delete")):
    """(operation, request element, response element) of one table, in WSDL order: a table
    without a key is listed only, and `w` are the statements the table serves."""
    t = svc["type"]
    names = [f"GetAll{t}"]
    if keyed:
        names += [f"Get{t}ById"] + [n for n, op in ((f"Create{t}", "insert"), (f"Update{t}", "update"),
                                                    (f"Delete{t}", "delete")) if op in w]
    return [(n, n, n + "Response") for n in names]


def _el(parent, tag, **attrs):
    return etree.SubElement(parent, tag, {k: str(v) for k, v in attrs.items()})


READ_ONLY = "Masked and read-only: sent as read it leaves the value as it is; any other value is refused."


def _seq(schema, name, items):
    ct = _el(_el(schema, f"{{{XSD}}}element", name=name), f"{{{XSD}}}complexType")
    seq = _el(ct, f"{{{XSD}}}sequence")
    for attrs in items:
        note = attrs.pop("note", None)
        el = _el(seq, f"{{{XSD}}}element", **attrs)
        if note:
            _el(_el(el, f"{{{XSD}}}annotation"), f"{{{XSD}}}documentation").text = note


def _input(name, col):
    out = _column(name, col)
    if col.get("masked"):
        out["note"] = READ_ONLY
    return out


def wsdl(plan, location):
    """The WSDL document of the plan's SOAP section, its endpoint at `location`."""
    s = plan["soap"]
    tns = s["namespace"]
    resources = {r["table"]: r for r in served.resources(plan)}
    nsmap = {"wsdl": WSDL, "soap": WSOAP, "xsd": XSD, "tns": tns}
    root = etree.Element(f"{{{WSDL}}}definitions", nsmap=nsmap, name=s["service"], targetNamespace=tns)
    schema = _el(_el(root, f"{{{WSDL}}}types"), f"{{{XSD}}}schema", targetNamespace=tns,
                 elementFormDefault="qualified")
    ops = []
    for svc in s["tables"]:
        r, t, fields = resources[svc["table"]], svc["type"], svc["fields"]
        shown = [c for c in r["columns"] if c["exposed"]]
        ct = _el(schema, f"{{{XSD}}}complexType", name=t)
        seq = _el(ct, f"{{{XSD}}}sequence")
        for c in shown:
            _el(seq, f"{{{XSD}}}element", **_column(fields[c["name"]], c))
        _seq(schema, f"GetAll{t}", [{"name": "limit", "type": "xsd:int", "minOccurs": 0},
                                    {"name": "offset", "type": "xsd:int", "minOccurs": 0}])
        _seq(schema, f"GetAll{t}Response", [{"name": "item", "type": f"tns:{t}", "minOccurs": 0,
                                             "maxOccurs": "unbounded"}, {"name": "total", "type": "xsd:int"}])
        keys, w = key_columns(r), writes(r)
        if keys:
            ids = [{"name": n, "type": xsd_type(dict(c, masked=False))} for n, c in key_elements(r, fields)]
            writable = [c for c in shown if c["writable"]]
            item = [{"name": "item", "type": f"tns:{t}"}]
            _seq(schema, f"Get{t}ById", ids)
            _seq(schema, f"Get{t}ByIdResponse", item)
            if "insert" in w:
                _seq(schema, f"Create{t}", [_input(fields[c["name"]], c) for c in writable])
                _seq(schema, f"Create{t}Response", item)
            if "update" in w:
                _seq(schema, f"Update{t}", ids + [_input(fields[c["name"]], c) for c in writable
                                                  if c["name"] not in keys])
                _seq(schema, f"Update{t}Response", item)
            if "delete" in w:
                _seq(schema, f"Delete{t}", ids)
                _seq(schema, f"Delete{t}Response", [{"name": "success", "type": "xsd:boolean"},
                                                    {"name": "message", "type": "xsd:string"}])
        ops += operations(svc, bool(keys), w)
    for op, req, resp in ops:
        for part_el, suffix in ((req, "Request"), (resp, "Response")):
            msg = _el(root, f"{{{WSDL}}}message", name=f"{op}{suffix}")
            _el(msg, f"{{{WSDL}}}part", name="parameters", element=f"tns:{part_el}")
    port_type = _el(root, f"{{{WSDL}}}portType", name=f"{s['service']}PortType")
    for op, _, _ in ops:
        o = _el(port_type, f"{{{WSDL}}}operation", name=op)
        _el(o, f"{{{WSDL}}}input", message=f"tns:{op}Request")
        _el(o, f"{{{WSDL}}}output", message=f"tns:{op}Response")
    binding = _el(root, f"{{{WSDL}}}binding", name=f"{s['service']}Binding", type=f"tns:{s['service']}PortType")
    _el(binding, f"{{{WSOAP}}}binding", style="document", transport=HTTP_TRANSPORT)
    for op, _, _ in ops:
        o = _el(binding, f"{{{WSDL}}}operation", name=op)
        _el(o, f"{{{WSOAP}}}operation", soapAction=f"{tns}/{op}", style="document")
        for io in ("input", "output"):
            _el(_el(o, f"{{{WSDL}}}{io}"), f"{{{WSOAP}}}body", use="literal")
    service = _el(root, f"{{{WSDL}}}service", name=f"{s['service']}Service")
    port = _el(service, f"{{{WSDL}}}port", name=f"{s['service']}Port", binding=f"tns:{s['service']}Binding")
    _el(port, f"{{{WSOAP}}}address", location=location)
    return etree.tostring(root, xml_declaration=True, encoding="UTF-8", pretty_print=True)


_PARSER = etree.XMLParser(resolve_entities=False, no_network=True, load_dtd=False, dtd_validation=False,
                          huge_tree=False, remove_comments=True, remove_pis=True)


def parse(body):
    """(operation element name, {child name: text or None}) of a request envelope. A document
    with a DTD is refused, so no entity of any kind is expanded."""
    if len(body) > MAX_BODY:
        raise Fault("Client", "the request is larger than 1 MiB")
    # the parser checks an element's attributes against each other: many make it quadratic
    if body.count(b"=") > MAX_ATTRIBUTES and len(_ATTRIBUTE.findall(body)) > MAX_ATTRIBUTES:
        raise Fault("Client", f"the request holds more than {MAX_ATTRIBUTES} attributes")
    try:
        root = etree.fromstring(body, _PARSER)
    except etree.XMLSyntaxError as exc:
        raise Fault("Client", f"the request is not well-formed XML: {exc.msg}") from None
    if root.getroottree().docinfo.doctype or _has_entities(root):
        raise Fault("Client", "DTDs and entity references are not accepted")
    if root.tag != f"{{{SOAP_ENV}}}Envelope":
        raise Fault("Client", "the request is not a SOAP 1.1 envelope")
    body_el = root.find(f"{{{SOAP_ENV}}}Body")
    ops = [c for c in body_el if isinstance(c.tag, str)] if body_el is not None else []
    if len(ops) != 1:
        raise Fault("Client", "the SOAP body must hold exactly one operation element")
    op = ops[0]
    args = {}
    for child in op:
        if not isinstance(child.tag, str):
            continue
        name = etree.QName(child).localname
        nil = child.get(f"{{{XSI}}}nil") in ("true", "1")
        value = None if nil else (child.text or "")
        if name in args:  # a repeated element: its values in order
            if not isinstance(args[name], Repeated):
                args[name] = Repeated([args[name]])
            args[name].append(value)
        else:
            args[name] = value
    return etree.QName(op).localname, args


class Repeated(list):
    """The values of an element that a request repeats."""


def _has_entities(root):
    return any(isinstance(n, etree._Entity) for n in root.iter())


# Characters XML 1.0 cannot carry; lxml refuses them with this message
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


_SPECIAL = re.compile("[&<>\r\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def _escaped(text):
    if not _SPECIAL.search(text):
        return text  # most values: one scan
    if _NOT_XML.search(text):
        raise ValueError("All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters")
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\r", "&#13;")


def envelope(tns, name, children):
    """A response envelope: element `name` holding `children` [(tag, text or None or list of
    [(tag, text)])], where a list becomes nested elements. Written as text, the bytes lxml
    would serialize, without building a tree per answer."""
    out = ["<?xml version='1.0' encoding='UTF-8'?>\n", f'<soap:Envelope xmlns:soap="{SOAP_ENV}" xmlns:tns="',
           _escaped(tns).replace('"', "&quot;"), f'" xmlns:xsi="{XSI}"><soap:Body>']
    _fill(out, [(name, children)])
    out.append("</soap:Body></soap:Envelope>")
    return "".join(out).encode()


def _fill(out, children):
    put = out.append
    for tag, value in children:
        if value is None:
            put(f'<tns:{tag} xsi:nil="true"/>')
        elif isinstance(value, list):
            if value:
                put(f"<tns:{tag}>")
                _fill(out, value)
                put(f"</tns:{tag}>")
            else:
                put(f"<tns:{tag}/>")
        elif value:
            put(f"<tns:{tag}>{_escaped(value)}</tns:{tag}>")
        else:
            put(f"<tns:{tag}></tns:{tag}>")


def fault(code, text):
    env = etree.Element(f"{{{SOAP_ENV}}}Envelope", nsmap={"soap": SOAP_ENV})
    f = _el(_el(env, f"{{{SOAP_ENV}}}Body"), f"{{{SOAP_ENV}}}Fault")
    _el(f, "faultcode").text = f"soap:{code}"
    _el(f, "faultstring").text = text
    return etree.tostring(env, xml_declaration=True, encoding="UTF-8")
