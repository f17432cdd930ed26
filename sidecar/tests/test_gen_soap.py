"""SOAP generation against real PostgreSQL and MariaDB: zeep loads the served WSDL and calls
every operation; hostile XML is refused with a fault."""
import http.client
import os

import pytest
import zeep
from zeep.exceptions import Fault

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running, db_env

ENGINES = ["postgres", "mysql"]


def generate(sc, server, **params):
    sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    return sc.request("gen.generate", {"api_type": "soap", **params})


@pytest.fixture(scope="module", params=ENGINES)
def api(request, gen_sc, db_servers):
    server = db_servers.get(request.param, False)
    schema = "public" if server.engine == "postgres" else "shop"
    result = generate(gen_sc, server, table_name="customers", schema=schema,
                      masked_columns_by_table={"customers": ["email"]})["payload"]
    running = Running(result["source_path"], db_env(server))
    client = zeep.Client(f"http://127.0.0.1:{running.port}/soap?wsdl")
    yield server, result, running, client
    running.stop()


def test_zeep_calls_every_operation(api):
    _, _, _, client = api
    page = client.service.GetAllcustomers(limit=10, offset=0)
    assert page.total == 3 and [c.name for c in page.item] == ["Ada", "Bob", "Cy"]
    assert {c.email for c in page.item} == {"***"} and str(page.item[0].balance) == "10.50"  # masked
    assert [c.name for c in client.service.GetAllcustomers(limit=1, offset=1).item] == ["Bob"]
    assert client.service.GetcustomersById(id=1).name == "Ada"
    made = client.service.Createcustomers(name="Dee", email="***")  # a masked column as read: left as it is
    assert made.name == "Dee" and made.id > 3
    assert client.service.Updatecustomers(id=made.id, name="Dee2").name == "Dee2"
    assert client.service.Deletecustomers(id=made.id).success is True
    for call, kwargs, text in [(client.service.GetcustomersById, {"id": made.id}, "no customers row"),
                               (client.service.Deletecustomers, {"id": made.id}, "no customers row"),
                               (client.service.Createcustomers, {"balance": "1"}, "name is required"),
                               (client.service.Updatecustomers, {"id": 1, "balance": "lots"}, "balance must be"),
                               (client.service.Updatecustomers, {"id": 1, "email": "x@y"}, "email is masked")]:
        with pytest.raises(Fault) as err:
            call(**kwargs)
        assert text in err.value.message, kwargs


def test_wsdl_names_the_service_the_pages_show(api):
    _, result, running, client = api
    assert list(client.wsdl.services) == ["customersService"]
    port = client.wsdl.services["customersService"].ports["customersPort"]
    assert port.binding_options["address"] == f"http://127.0.0.1:{running.port}/soap"
    ops = sorted(port.binding._operations)
    assert ops == ["Createcustomers", "Deletecustomers", "GetAllcustomers", "GetcustomersById", "Updatecustomers"]
    assert os.path.exists(os.path.join(result["source_path"], "customers.wsdl"))


def post(running, body, ctype="text/xml; charset=utf-8"):
    conn = http.client.HTTPConnection("127.0.0.1", running.port, timeout=30)
    conn.request("POST", "/soap", body=body, headers={"Content-Type": ctype})
    resp = conn.getresponse()
    text = resp.read().decode()
    conn.close()
    return resp.status, text


XXE = b"""<?xml version="1.0"?>
<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>
<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>
<GetcustomersById xmlns="urn:velquor-apidravin:soap:customers"><id>&e;</id></GetcustomersById>
</soap:Body></soap:Envelope>"""
BOMB = b"""<?xml version="1.0"?>
<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><x>&b;</x></soap:Body></soap:Envelope>"""


@pytest.mark.parametrize("body, text", [
    (XXE, "DTDs"), (BOMB, "DTDs"), (b"<not xml", "not well-formed"),
    (b"<a/>", "not a SOAP 1.1 envelope"),
    (b'<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><Nope/></soap:Body>'
     b'</soap:Envelope>', "no operation Nope"),
])
def test_hostile_or_wrong_requests_get_faults(api, body, text):
    _, _, running, _ = api
    status, answer = post(running, body)
    assert status == 500 and "<faultcode>soap:Client</faultcode>" in answer and text in answer
    assert "root:" not in answer


def test_access_rules_are_refused_for_soap(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    policy = {"attribute_schema": [], "masks_by_table": {},
              "rules": [{"effect": "allow", "action": ["read"], "resource": {"table": ["customers"]},
                         "conditions": [], "public": True}]}
    frame = generate(gen_sc, server, table_name="customers", schema="public", abac_policy=policy)
    assert frame["error"]["code"] == "gen.config_rejected"


def test_soap_wsdl_of_the_running_preview(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    result = generate(gen_sc, server, table_name="orders", schema="public")["payload"]
    assert gen_sc.call("dravin.soap_wsdl", {"table_name": "orders"})["server_running"] is False
    started = gen_sc.call("servers.start", {"table_name": "orders", "api_type": "soap",
                                            "generation_id": result["generation_id"], "db_config": None})
    try:
        answer = gen_sc.call("dravin.soap_wsdl", {"table_name": "orders"})
        assert answer["server_running"] and answer["error"] is None and answer["runtime_port"] == started["port"]
        assert answer["wsdl_url"] == f"http://127.0.0.1:{started['port']}/soap?wsdl"
        assert 'name="ordersService"' in answer["wsdl_xml"] and "GetAllorders" in answer["wsdl_xml"]
    finally:
        gen_sc.call("servers.stop", {"generation_id": result["generation_id"]})
    assert gen_sc.call("dravin.soap_wsdl", {"table_name": "orders"})["server_running"] is False


def test_odd_names_become_xml_names_and_stay_data(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    result = generate(gen_sc, server, table_name='Odd "Table" name', schema="public")["payload"]
    running = Running(result["source_path"], db_env(server))
    try:
        client = zeep.Client(f"http://127.0.0.1:{running.port}/soap?wsdl")
        assert list(client.wsdl.services) == ["OddTablenameService"]
        page = client.service.GetAllOddTablename()
        assert [(r.Mixed_Case, r.semi_colon) for r in page.item] == [(1, "x")]
    finally:
        running.stop()


def test_a_custom_query_is_one_read_only_operation(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    gen_sc.call("db.connect", {"database_type": "postgres", "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "soap", "custom_query": "SELECT id, name FROM customers",
                                          "endpoint_name": "names", "selected_columns": ["id", "name"]})
    running = Running(result["source_path"], db_env(server))
    try:
        client = zeep.Client(f"http://127.0.0.1:{running.port}/soap?wsdl")
        assert sorted(client.wsdl.services["namesService"].ports["namesPort"].binding._operations) == ["GetAllnames"]
        page = client.service.GetAllnames(limit=10, offset=0)
        assert page.total == 3 and sorted(r.name for r in page.item) == ["Ada", "Bob", "Cy"]
    finally:
        running.stop()


def lxml_envelope(tns, name, children):
    """The answer envelope as a tree serialized by lxml: what the written text must equal."""
    from lxml import etree

    from sidecar.runtime.soap import SOAP_ENV, XSI

    env = etree.Element(f"{{{SOAP_ENV}}}Envelope", nsmap={"soap": SOAP_ENV, "tns": tns, "xsi": XSI})

    def fill(parent, items):
        for tag, value in items:
            el = etree.SubElement(parent, f"{{{tns}}}{tag}")
            if isinstance(value, list):
                fill(el, value)
            elif value is None:
                el.set(f"{{{XSI}}}nil", "true")
            else:
                el.text = value

    fill(etree.SubElement(env, f"{{{SOAP_ENV}}}Body"), [(name, children)])
    return etree.tostring(env, xml_declaration=True, encoding="UTF-8")


@pytest.mark.parametrize("children", [
    [("item", [("id", "1"), ("name", "a&b<c>d \"q\" 'x' \r\n\t é 😀 ]]> \x85 \u2028"), ("none", None), ("empty", "")])],
    [("item", []), ("total", "0")],
    [],
])
def test_answer_envelopes_are_the_bytes_lxml_writes(children):
    from sidecar.runtime.soap import envelope

    assert envelope("urn:velquor-apidravin:soap:Shop", "GetShopResponse", children) == lxml_envelope(
        "urn:velquor-apidravin:soap:Shop", "GetShopResponse", children)


@pytest.mark.parametrize("text", ["\x00", "a\x1fb", "\ud800", "\uffff"])
def test_text_xml_cannot_carry_is_refused_like_lxml(text):
    from sidecar.runtime.soap import envelope

    for make in (envelope, lxml_envelope):
        with pytest.raises(ValueError):
            make("urn:x", "X", [("t", text)])
