"""Generated APIs over the "kinds" schema (see kinds_schema): every column type round-trips
through create and update, masked and omitted columns are never written, refusals carry the
database's reason, views are read-only and composite keys address rows."""
import base64
import json

import pytest

from sidecar.tests import kinds_schema
from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running, db_env

ENGINES = ["postgres", "mysql"]
MASKS = {"film": ["secret"]}
OMITTED = {"film": ["code"]}

# column: (created as, served as, updated as, served as); None in "served" means as sent
TYPES = {
    "postgres": {
        "rating": ("PG-13", None, "G", None),
        "release_year": (2006, None, 2155, None),
        "label": ("one", None, "two", None),
        "features": (["Trailers", "Deleted Scenes"], None, [], None),
        "scores": ([0.1, 0.2], None, [1.5, None], None),
        "ratings": (["G", "R"], None, ["NC-17"], None),
        "fulltext": ("a fat cat", "'a' 'cat' 'fat'", "rat", "'rat'"),
        "doc": ({"a": [1, 2.5, None]}, None, [1, "x"], None),
        "meta": ({"b": True}, None, "text", None),
        "uid": ("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", None, "00000000-0000-0000-0000-000000000001", None),
        "addr": ("192.168.0.1", None, "::1", None),
        "net": ("10.0.0.0/8", None, "2001:db8::/32", None),
        "span": ("1 day 02:00:00", None, "00:00:01.5", None),
        "blob": ("AAEC/w==", None, "", None),
        "price": ("1234.56", None, "-0.01", None),
        "day": ("2024-02-29", None, "1999-12-31", None),
        "at": ("2024-02-29T10:00:00+00:00", None, "2001-01-01T00:00:00+00:00", None),
        "tm": ("10:11:12", None, "23:59:59.5", "23:59:59.500000"),
        "ratio": (0.1, None, 3.25, None),
    },
    "mysql": {
        "rating": ("PG-13", None, "G", None),
        "features": ("Trailers,Commentaries", None, "", None),
        "doc": ({"a": [1, 2.5, None]}, None, [1, "x"], None),
        "release_year": (2006, None, 2155, None),
        "flag": (True, None, False, None),
        "bits": (5, None, 255, None),
        "data": ("AAEC/w==", None, "", None),
        "price": ("1234.56", None, "-0.01", None),
        "day": ("2024-02-29", None, "1999-12-31", None),
        "at": ("2024-02-29T10:00:00", None, "2001-01-01T00:00:00", None),
        "ratio": (0.1, None, 3.25, None),
    },
}
# (body, status, words the message carries)
REFUSED = {
    "postgres": [({"rating": "X"}, 400, "enum"), ({"release_year": 1800}, 400, "year_check"),
                 ({"label": ""}, 400, "label_check"), ({"addr": "nowhere"}, 400, "inet"),
                 ({"price": "100000"}, 400, "numeric field overflow"), ({"doc": None, "title": None}, 400, "title")],
    "mysql": [({"rating": "X"}, 400, "rating"), ({"price": "100000"}, 400, "price"),
              ({"doc": None, "title": None}, 400, "title")],
}
SECRETS = ("app-pass", "SELECT", "INSERT", "UPDATE")


def generate(sc, server, api_type, **extra):
    sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    tables = ["film", "film_actor", "payment", "film_list", "reference"] + (["rating_counts"]
                                                                           if server.engine == "postgres" else [])
    schemas = ["kinds"] * len(tables)
    schemas[4] = "kinds" if server.engine == "postgres" else "kinds_ro"
    return sc.call("gen.generate", {"api_type": api_type, "table_names": tables, "schemas": schemas,
                                    "bundle_name": f"kinds {api_type}", "masked_columns_by_table": MASKS,
                                    "omitted_columns_by_table": OMITTED, **extra})


def admin_one(server, sql):
    return kinds_schema.admin_rows(server, sql)[0]


def keep_secret(server):
    """Film 1's masked secret and omitted code as the writes below must leave them."""
    kinds_schema.admin_rows(server, "UPDATE kinds.film SET code = 'keep', secret = 's3cret' WHERE film_id = 1")


@pytest.fixture(scope="module", params=ENGINES)
def server(request, db_servers):
    s = db_servers.get(request.param, False)
    kinds_schema.make(s)
    return s


@pytest.fixture(scope="module")
def rest(server, gen_sc):
    result = generate(gen_sc, server, "rest")
    running = Running(result["source_path"], db_env(server))
    yield result, running
    assert "Traceback" not in running.stop()


def film_body(engine, which):
    body = {"title": f"typed {which}"}
    body.update({col: case[which] for col, case in TYPES[engine].items()})
    if engine == "postgres":
        body.setdefault("fulltext", "x")
    return body


def served_as(engine, which):
    return {col: case[which] if case[which + 1] is None else case[which + 1] for col, case in TYPES[engine].items()}


def test_every_type_round_trips_through_create_and_update(server, rest):
    _, api = rest
    status, _, made = api.request("POST", "/api/film", film_body(server.engine, 0))
    assert status == 201, made
    assert {k: made[k] for k in TYPES[server.engine]} == served_as(server.engine, 0)
    assert made["secret"] == "***" and "code" not in made
    status, _, row = api.request("PATCH", f"/api/film/{made['film_id']}", film_body(server.engine, 2))
    assert status == 200, row
    assert {k: row[k] for k in TYPES[server.engine]} == served_as(server.engine, 2)
    assert api.request("GET", f"/api/film/{made['film_id']}")[2] == row
    status, _, page = api.request("GET", "/api/film?per_page=100")
    assert status == 200 and made["film_id"] in [r["film_id"] for r in page["data"]]


def test_custom_query_serves_single_precision_values_exactly(server, gen_sc):
    if server.engine != "postgres":
        pytest.skip("MariaDB sends its own shortest text")
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "rest", "endpoint_name": "scores",
                                          "custom_query": "SELECT '{0.1,0.2}'::real[] AS scores, 0.1::real AS ratio"})
    with Running(result["source_path"], db_env(server)) as api:
        got = api.request("GET", "/api/scores")
        assert got[0] == 200, got
        assert got[2]["data"] == [{"scores": [0.1, 0.2], "ratio": 0.1}]


def test_refused_values_answer_400_with_the_database_reason(server, rest):
    _, api = rest
    for body, status, words in REFUSED[server.engine]:
        got = api.request("PATCH", "/api/film/1", body)
        assert got[0] == status, (body, got)
        message = got[2]["error"]["message"]
        assert words in message and not any(s in message for s in SECRETS), (body, message)
    got = api.request("POST", "/api/film_actor", {"actor_id": 1, "film_id": 1})
    assert got[0] == 409 and ("film_actor_pkey" in got[2]["error"]["message"] or
                              "PRIMARY" in got[2]["error"]["message"]), got


def test_masked_and_omitted_columns_are_never_written(server, rest):
    _, api = rest
    keep_secret(server)
    _, _, row = api.request("GET", "/api/film/1")
    assert row["secret"] == "***"
    back = {k: v for k, v in row.items() if k != "film_id"}
    for method, body in [("PUT", dict(back, title="Read and put back")), ("PATCH", {"secret": "***"}),
                         ("PUT", {k: v for k, v in back.items() if k != "secret"}), ("PATCH", {"title": "Patched"})]:
        status, _, answer = api.request(method, "/api/film/1", body)
        assert status == 200 and answer["secret"] == "***", (method, body, answer)
        assert admin_one(server, "SELECT secret, code FROM kinds.film WHERE film_id = 1") == ("s3cret", "keep")
    for method, path, body in [("PATCH", "/api/film/1", {"secret": "new"}), ("PUT", "/api/film/1", {"secret": ""}),
                               ("POST", "/api/film", dict(film_body(server.engine, 0), secret=None))]:
        status, _, answer = api.request(method, path, body)
        assert (status, answer["error"]["code"]) == (400, "read_only_field") and "secret" in answer["error"]["message"]
    status, _, answer = api.request("PATCH", "/api/film/1", {"code": "x"})
    assert (status, answer["error"]["code"]) == (400, "unknown_field")
    assert admin_one(server, "SELECT secret, code FROM kinds.film WHERE film_id = 1") == ("s3cret", "keep")


def assert_secret_kept(server, film_id=1):
    assert admin_one(server, f"SELECT secret, code FROM kinds.film WHERE film_id = {film_id}") == ("s3cret", "keep")


def typed_values(engine):
    """A film's writes in the other kinds: an enum, a NOT NULL tsvector, an exact number."""
    return {"title": "Other kind", "rating": "NC-17", "price": "9.99",
            **({"fulltext": "other kind"} if engine == "postgres" else {})}


def test_graphql_writes_types_and_never_masked_columns(server, gen_sc, tmp_path):
    from sidecar.tests.test_gen_graphql import run_client

    keep_secret(server)
    result = generate(gen_sc, server, "graphql")
    values = typed_values(server.engine)
    fields = "film_id rating price secret"
    with Running(result["source_path"], db_env(server)) as running:
        ops = [{"query": f"mutation($v: FilmInput!) {{ createFilm(input: $v) {{ {fields} }} }}", "variables": {"v": values}},
               {"query": f'mutation {{ updateFilm(id: "1", input: {{title: "G film", rating: "G", secret: "***"}})'
                         f' {{ {fields} }} }}'},
               {"query": f'mutation {{ updateFilm(id: "1", input: {{secret: "other"}}) {{ {fields} }} }}'}]
        if server.engine == "postgres":
            ops.append({"query": 'mutation { updateFilm(id: "1", input: {ratings: ["PG", "R"], scores: [0.5]})'
                                 ' { ratings scores } }'})
        typed = " ".join(TYPES[server.engine])
        ops.append({"query": f"mutation($v: FilmInput!) {{ createFilm(input: $v) {{ {typed} }} }}",
                    "variables": {"v": film_body(server.engine, 0)}})
        report = run_client(running, ops, tmp_path)
    r = [x.get("body", x) for x in report["results"]]
    assert "createFilm" in report["mutation"] and not {"createFilmList", "createReference"} & set(report["mutation"])
    assert "data" in r[0], r
    made = r[0]["data"]["createFilm"]
    assert (made["rating"], made["price"], made["secret"]) == ("NC-17", "9.99", "***"), r[0]
    assert r[1]["data"]["updateFilm"]["rating"] == "G"
    assert "secret is masked" in r[2]["errors"][0]["message"]
    if server.engine == "postgres":
        assert r[3]["data"]["updateFilm"] == {"ratings": ["PG", "R"], "scores": [0.5]}
    assert r[-1]["data"]["createFilm"] == served_as(server.engine, 0), r[-1]
    assert_secret_kept(server)
    sdl = open(f"{result['source_path']}/generated/schema.graphql").read()
    assert "# FilmInput.secret: Masked and read-only" in sdl


def test_soap_writes_types_and_never_masked_columns(server, gen_sc):
    import zeep
    from zeep.exceptions import Fault

    keep_secret(server)
    result = generate(gen_sc, server, "soap")
    with Running(result["source_path"], db_env(server)) as running:
        client = zeep.Client(f"http://127.0.0.1:{running.port}/soap?wsdl")
        made = client.service.Createfilm(**typed_values(server.engine))
        assert (made.rating, str(made.price), made.secret) == ("NC-17", "9.99", "***")
        changed = client.service.Updatefilm(id=1, rating="R", secret="***")
        assert changed.rating == "R" and changed.secret == "***"
        if server.engine == "postgres":  # arrays are repeated elements of their element's type
            changed = client.service.Updatefilm(id=1, scores=[0.5, 0.1], ratings=["G", "R"])
            assert (changed.scores, changed.ratings) == ([0.5, 0.1], ["G", "R"])
            assert client.service.Updatefilm(id=1, scores=[2.5]).scores == [2.5]
        # every type, as zeep sends and reads the WSDL's types
        sent = {k: base64.b64decode(v) if k in ("blob", "data") else json.dumps(v) if k in ("doc", "meta") else v
                for k, v in film_body(server.engine, 0).items()}
        typed = client.service.Createfilm(**sent)
        got = {k: typed[k] for k in TYPES[server.engine]}
        got = {k: base64.b64encode(v).decode() if k in ("blob", "data") else json.loads(v) if k in ("doc", "meta")
               else v for k, v in got.items()}
        assert got == served_as(server.engine, 0)
        with pytest.raises(Fault) as err:
            client.service.Updatefilm(id=1, secret="")
        assert "secret is masked" in err.value.message
        assert client.service.GetreferenceById(id="a").label == "A"
        with pytest.raises(AttributeError):
            client.service.Updatereference
    assert_secret_kept(server)


def test_grpc_writes_types_and_never_masked_columns(server, gen_sc, tmp_path):
    import grpc

    from sidecar.tests.test_gen_grpc import load, protoc

    keep_secret(server)
    result = generate(gen_sc, server, "grpc", bundle_name=f"kinds {server.engine}")
    k = f"kinds_{server.engine}"
    proto = open(f"{result['source_path']}/{k}.proto").read()
    assert "string secret = " in proto and "// masked and read-only" in proto
    protoc(result["source_path"], str(tmp_path), f"{k}.proto")
    pb2, stubs = load(str(tmp_path), f"{k}_pb2"), load(str(tmp_path), f"{k}_pb2_grpc")
    assert hasattr(pb2, "GetReferenceByIdRequest") and not hasattr(pb2, "UpdateReferenceRequest")
    with Running(result["source_path"], db_env(server)) as running, \
            grpc.insecure_channel(f"127.0.0.1:{running.port}") as channel:
        film = stubs.FilmServiceStub(channel)
        made = film.Create(pb2.CreateFilmRequest(**typed_values(server.engine))).item
        assert (made.rating, made.price, made.secret) == ("NC-17", "9.99", "***")
        changed = film.Update(pb2.UpdateFilmRequest(id=1, rating="PG", secret="***")).item
        assert changed.rating == "PG"
        if server.engine == "postgres":  # arrays are repeated fields of their element's type
            changed = film.Update(pb2.UpdateFilmRequest(id=1, scores=[0.5, 0.1], ratings=["G", "R"])).item
            assert (list(changed.scores), list(changed.ratings)) == ([0.5, 0.1], ["G", "R"])
            assert "repeated double scores = " in proto
        # every type: JSON travels as JSON text, binary as bytes, arrays as repeated fields
        sent = {k: base64.b64decode(v) if k in ("blob", "data") else json.dumps(v) if k in ("doc", "meta") else v
                for k, v in film_body(server.engine, 0).items()}
        typed = film.Create(pb2.CreateFilmRequest(**sent)).item
        got = {k: getattr(typed, k) for k in TYPES[server.engine]}
        got = {k: base64.b64encode(v).decode() if k in ("blob", "data") else json.loads(v) if k in ("doc", "meta")
               else list(v) if hasattr(v, "extend") else v for k, v in got.items()}
        assert got == served_as(server.engine, 0)
        with pytest.raises(grpc.RpcError) as err:
            film.Update(pb2.UpdateFilmRequest(id=1, secret="x"))
        assert err.value.code() == grpc.StatusCode.INVALID_ARGUMENT and "secret is masked" in err.value.details()
    assert_secret_kept(server)


def test_mcp_writes_types_and_never_masked_columns(server, gen_sc):
    from sidecar.tests.test_gen_mcp import error_text, payload, run_client

    keep_secret(server)
    result = generate(gen_sc, server, "mcp", enable_rollback=True, mutation_policy_by_table={
        t: "read_write" for t in ("film", "film_list", "reference", "film_actor", "payment")})
    values = typed_values(server.engine)
    out = run_client(result, server, [
        {"name": "create_film", "arguments": {"values": values}},
        {"name": "update_film", "arguments": {"id": 1, "values": {"rating": "PG-13", "secret": "***"}}},
        {"name": "update_film", "arguments": {"id": 1, "values": {"secret": "***"}}},
        {"name": "update_film", "arguments": {"id": 1, "values": {"secret": "new"}}},
        {"name": "update_film", "arguments": {"id": 1, "values": {"code": "new"}}},
        {"name": "get_film_actor", "arguments": {"id": {"actor_id": 1, "film_id": 1}}},
        {"name": "update_film_actor", "arguments": {"id": {"actor_id": 1, "film_id": 1}, "values": {"role": "mcp"}}},
        {"name": "create_payment", "arguments": {"values": {"payment_date": "2025-05-05", "amount": "7.00"}}},
        {"name": "get_film_actor", "arguments": {"id": {"actor_id": 1}}},
        {"name": "create_film", "arguments": {"values": film_body(server.engine, 0)}}])
    tools = {t["name"] for t in out["tools"]}
    assert {"create_film", "list_film_list"} <= tools and not {"create_film_list", "update_reference"} & tools
    made = payload(out["results"][0])["row"]
    assert (made["rating"], made["price"], made["secret"]) == ("NC-17", "9.99", "***")
    assert payload(out["results"][1])["row"]["rating"] == "PG-13"
    assert payload(out["results"][2])["row"]["secret"] == "***"
    assert "secret" in error_text(out["results"][3]) and "code" in error_text(out["results"][4])
    assert payload(out["results"][5])["row"]["role"] == "lead"
    changed = payload(out["results"][6])
    assert changed["row"]["role"] == "mcp"
    paid = payload(out["results"][7])["row"]
    assert paid["amount"] == "7.00" and paid["payment_id"] > 2
    assert "film_id" in error_text(out["results"][8])  # the key names both columns
    typed = payload(out["results"][9])["row"]
    assert {k: typed[k] for k in TYPES[server.engine]} == served_as(server.engine, 0)
    undo = run_client(result, server, [{"name": "rollback_change", "arguments": {"change_id": changed["change_id"]}},
                                       {"name": "get_film_actor", "arguments": {"id": {"actor_id": 1, "film_id": 1}}}])
    assert payload(undo["results"][1])["row"]["role"] == "lead"
    assert_secret_kept(server)


def test_relations_that_cannot_be_written_are_served_read_only(server, rest):
    from sidecar.tests.test_gen_rest import assert_valid_openapi

    result, api = rest
    path = f"{result['source_path']}/openapi.json"
    assert_valid_openapi(path)
    doc = json.load(open(path))
    read_only = ["film_list", "reference"] + (["rating_counts"] if server.engine == "postgres" else [])
    for seg in read_only:
        ops = {m for p, item in doc["paths"].items() if p.startswith(f"/api/{seg}") for m in item}
        assert ops == {"get"}, (seg, ops)
        assert api.request("POST", f"/api/{seg}", {"title": "x"})[0] == 405
    assert {"get", "post"} <= set(doc["paths"]["/api/film"])
    assert api.request("GET", "/api/reference/a")[2] == {"code": "a", "label": "A"}
    for method in ("PUT", "PATCH", "DELETE"):
        assert api.request(method, "/api/reference/a", {"label": "B"})[0] == 405


def test_composite_keys_address_rows(server, rest):
    result, api = rest
    doc = json.load(open(f"{result['source_path']}/openapi.json"))
    item = doc["paths"]["/api/film_actor/{actor_id}/{film_id}"]
    assert set(item) == {"get", "put", "patch", "delete"}
    assert [(p["name"], p["schema"]["type"]) for p in item["get"]["parameters"]] == [("actor_id", "integer"),
                                                                                     ("film_id", "integer")]
    pay_key = "/api/payment/{payment_date}/{payment_id}" if server.engine == "postgres" else \
        "/api/payment/{payment_id}/{payment_date}"
    assert pay_key in doc["paths"]
    assert api.request("GET", "/api/film_actor/2/1")[2] == {"actor_id": 2, "film_id": 1, "role": "extra"}
    assert api.request("PATCH", "/api/film_actor/2/1", {"role": "cameo"})[2]["role"] == "cameo"
    assert api.request("PUT", "/api/film_actor/2/1", {})[0] == 400  # names no field
    status, _, made = api.request("POST", "/api/payment", {"payment_date": "2024-06-01", "amount": "5.00"})
    assert status == 201 and made["payment_id"] > 2, made
    parts = [made["payment_date"], made["payment_id"]]
    path = "/api/payment/" + "/".join(str(p) for p in (parts if server.engine == "postgres" else parts[::-1]))
    assert api.request("GET", path)[2] == made
    assert api.request("DELETE", path)[0] == 204 and api.request("GET", path)[0] == 404
    for bad, status in [("/api/film_actor/2", 404), ("/api/film_actor/2/1/3", 404), ("/api/film_actor/2//1", 404),
                        ("/api/film_actor/x/1", 400)]:
        assert api.request("GET", bad)[0] == status, bad
    assert api.request("DELETE", "/api/film_actor/9/9")[0] == 404


def test_composite_keys_in_graphql_grpc_and_soap(server, gen_sc, tmp_path):
    import grpc
    import zeep

    from sidecar.tests.test_gen_graphql import run_client
    from sidecar.tests.test_gen_grpc import load, protoc

    kinds_schema.admin_rows(server, "UPDATE kinds.film_actor SET role = 'extra' WHERE actor_id = 2")
    result = generate(gen_sc, server, "graphql")
    with Running(result["source_path"], db_env(server)) as running:
        report = run_client(running, [
            {"query": "{ film_actor(actor_id: 2, film_id: 1) { role } }"},
            {"query": 'mutation { updateFilmActor(actor_id: 2, film_id: 1, input: {role: "gql"}) { role } }'},
            {"query": "mutation { deleteFilmActor(actor_id: 9, film_id: 9) { success } }"}], tmp_path)
    assert report["query"]["film_actor"]["args"] == {"actor_id": "Int!", "film_id": "Int!"}
    assert [r["body"]["data"] for r in report["results"]] == [
        {"film_actor": {"role": "extra"}}, {"updateFilmActor": {"role": "gql"}}, {"deleteFilmActor": {"success": False}}]

    result = generate(gen_sc, server, "grpc", bundle_name=f"keys {server.engine}")
    k = f"keys_{server.engine}"
    protoc(result["source_path"], str(tmp_path), f"{k}.proto")
    pb2, stubs = load(str(tmp_path), f"{k}_pb2"), load(str(tmp_path), f"{k}_pb2_grpc")
    with Running(result["source_path"], db_env(server)) as running, \
            grpc.insecure_channel(f"127.0.0.1:{running.port}") as channel:
        actors = stubs.FilmActorServiceStub(channel)
        assert actors.GetById(pb2.GetFilmActorByIdRequest(actor_id=2, film_id=1)).item.role == "gql"
        assert actors.Update(pb2.UpdateFilmActorRequest(actor_id=2, film_id=1, role="rpc")).item.role == "rpc"
        with pytest.raises(grpc.RpcError) as err:
            actors.Delete(pb2.DeleteFilmActorRequest(actor_id=9, film_id=9))
        assert err.value.code() == grpc.StatusCode.NOT_FOUND

    result = generate(gen_sc, server, "soap")
    with Running(result["source_path"], db_env(server)) as running:
        client = zeep.Client(f"http://127.0.0.1:{running.port}/soap?wsdl")
        assert client.service.GetfilmactorById(actor_id=2, film_id=1).role == "rpc"
        assert client.service.Updatefilmactor(actor_id=2, film_id=1, role="soap").role == "soap"
        made = client.service.Createfilmactor(actor_id=3, film_id=1, role="new")
        assert (made.actor_id, made.role) == (3, "new")
        assert client.service.Deletefilmactor(actor_id=3, film_id=1).success is True


def test_table_list_and_counts(server, gen_sc):
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    tables = {t["name"]: t for t in gen_sc.call("db.tables", {"schemas": ["kinds"]})["tables"]}
    expected = {"film", "film_actor", "payment", "film_list"} | ({"rating_counts", "reference"}
                                                                 if server.engine == "postgres" else set())
    assert set(tables) == expected  # partitions are not tables of their own
    assert [n for n, t in tables.items() if t.get("view")] == sorted(
        {"film_list"} | ({"rating_counts"} if server.engine == "postgres" else set()))
    pairs = [{"schema": "kinds", "table": t} for t in ("film_actor", "rating_counts", "payment", "film_list")
             if t in tables]
    counts = gen_sc.call("db.row_counts", {"pairs": pairs, "no_cache": True})["counts"]
    got = {c["name"]: c["rowCount"] for c in counts}
    assert got["film_actor"] >= 2 and got["payment"] >= 2 and got["film_list"] >= 1
    assert got.get("rating_counts", None) is None  # never refreshed: its own count alone is unknown
    # the database's own reasons reach the page
    failed = gen_sc.request("db.preview_query", {"query": "select * from kinds.film where", "limit": 5})["error"]
    assert failed["code"] == "db.query_failed" and "syntax" in failed["reason"].lower(), failed
    missing = gen_sc.request("db.validate", {"database_type": server.engine, **server.params(database="nope")})
    assert missing["error"]["code"] in ("db.unreachable", "db.auth_failed") and "nope" in missing["error"]["reason"]


def test_documents_name_enums_and_keep_component_names_apart(server, rest):
    result, _ = rest
    doc = json.load(open(f"{result['source_path']}/openapi.json"))
    responses = doc["components"]["responses"]
    assert responses["FilmList"]["description"] == "A page of film rows"
    assert responses["FilmList_2"]["description"] == "One film_list row"
    assert doc["paths"]["/api/film_list"]["get"]["responses"]["200"]["$ref"].endswith("/FilmList_2List")
    props = responses["Film"]["content"]["application/json"]["schema"]["properties"]
    assert props["rating"]["enum"] == ["G", "PG", "PG-13", "R", "NC-17"]
    assert props["price"]["type"] == "string" and "exact number" in props["price"]["description"]
    if server.engine == "postgres":
        assert props["ratings"]["items"]["enum"][0] == "G"
    body = doc["components"]["requestBodies"]["FilmCreate"]["content"]["application/json"]["schema"]
    assert body["properties"]["rating"]["enum"][-1] == "NC-17"
