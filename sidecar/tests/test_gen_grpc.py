"""gRPC generation against real PostgreSQL and MariaDB: the bundle runs as a process; clients
use stubs that protoc makes from the emitted .proto, and the server's reflection is walked
with the messages of grpc-proto's reflection.proto."""
import glob
import importlib
import os
import shutil
import subprocess
import sys
import time

import grpc
import jwt
import pytest
from google.protobuf import descriptor_pb2, descriptor_pool

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running, db_env

ENGINES = ["postgres", "mysql"]
SECRET = "grpc-test-secret-0123456789abcdef"
REFLECTION = "/usr/share/grpc-proto/grpc/reflection/{}/reflection.proto"


def protoc(src_dir, out_dir, *files, descriptor=None):
    args = ["protoc", f"-I{src_dir}", f"--python_out={out_dir}", f"--grpc_out={out_dir}",
            f"--plugin=protoc-gen-grpc={shutil.which('grpc_python_plugin')}"]
    if descriptor:
        args.append(f"--descriptor_set_out={descriptor}")
    subprocess.run(args + list(files), check=True, capture_output=True)


def load(out_dir, name):
    sys.path.insert(0, out_dir)
    try:
        return importlib.import_module(name)
    finally:
        sys.path.remove(out_dir)


def generate(sc, server, **params):
    sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    return sc.request("gen.generate", {"api_type": "grpc", "schemas": [schema] * len(params.get("table_names", [])),
                                       **params})


@pytest.fixture(scope="module", params=ENGINES)
def shop(request, gen_sc, db_servers, tmp_path_factory):
    server = db_servers.get(request.param, False)
    # one package per engine: the stubs of both live in this process's protobuf pool
    k = f"Shop {request.param}"
    frame = generate(gen_sc, server, table_names=["customers", "orders", "audit_log"], bundle_name=k,
                     masked_columns_by_table={"customers": ["email"]})
    result = frame["payload"]
    k = k.lower().replace(" ", "_")
    out = str(tmp_path_factory.mktemp("stubs"))
    protos = [os.path.basename(p) for p in glob.glob(os.path.join(result["source_path"], "*.proto"))]
    assert protos == [f"{k}.proto"]
    protoc(result["source_path"], out, f"{k}.proto", descriptor=os.path.join(out, "file.pb"))
    running = Running(result["source_path"], db_env(server))
    channel = grpc.insecure_channel(f"127.0.0.1:{running.port}")
    yield {"server": server, "k": k, "result": result, "out": out, "pb2": load(out, f"{k}_pb2"),
           "grpc": load(out, f"{k}_pb2_grpc"), "channel": channel, "running": running}
    channel.close()
    running.stop()


def test_every_method_through_protoc_stubs(shop):
    pb2, stubs, ch = shop["pb2"], shop["grpc"], shop["channel"]
    customers = stubs.CustomersServiceStub(ch)
    page = customers.GetAll(pb2.GetAllCustomersRequest(limit=2, offset=0))
    assert page.total == 3 and [c.name for c in page.items] == ["Ada", "Bob"]
    assert page.items[0].email == "***" and page.items[0].id == 1  # masked text column
    assert customers.GetAll(pb2.GetAllCustomersRequest()).items[2].name == "Cy"  # limit 0 means the default
    one = customers.GetById(pb2.GetCustomersByIdRequest(id=1)).item
    assert one.name == "Ada" and one.balance == "10.50"  # exact numbers travel as text
    made = customers.Create(pb2.CreateCustomersRequest(name="Dee", balance="2.50")).item
    assert made.name == "Dee" and made.id > 3 and made.HasField("created_at")  # its default
    changed = customers.Update(pb2.UpdateCustomersRequest(id=made.id, name="Dee2")).item
    assert changed.name == "Dee2" and changed.balance == "2.50"  # unset fields keep their values
    assert customers.Delete(pb2.DeleteCustomersRequest(id=made.id)).success
    for call, req, code in [
        (customers.GetById, pb2.GetCustomersByIdRequest(id=made.id), grpc.StatusCode.NOT_FOUND),
        (customers.Delete, pb2.DeleteCustomersRequest(id=made.id), grpc.StatusCode.NOT_FOUND),
        (customers.Update, pb2.UpdateCustomersRequest(id=1), grpc.StatusCode.INVALID_ARGUMENT),  # names no field
        (customers.Create, pb2.CreateCustomersRequest(name="X", balance="lots"), grpc.StatusCode.INVALID_ARGUMENT),
        (customers.Create, pb2.CreateCustomersRequest(balance="1"), grpc.StatusCode.INVALID_ARGUMENT),  # name missing
    ]:
        with pytest.raises(grpc.RpcError) as err:
            call(req)
        assert err.value.code() == code, req
    orders = stubs.OrdersServiceStub(ch)
    with pytest.raises(grpc.RpcError) as err:  # the customer does not exist
        orders.Create(pb2.CreateOrdersRequest(id=99, customer_id=999))
    assert err.value.code() == grpc.StatusCode.FAILED_PRECONDITION
    assert orders.GetById(pb2.GetOrdersByIdRequest(id=3)).item.total == 1e300
    # a table without a key serves GetAll only
    assert not hasattr(pb2, "GetAuditLogByIdRequest")
    assert stubs.AuditLogServiceStub(ch).GetAll(pb2.GetAllAuditLogRequest()).total == 2


def _walk(stub, msgs, **request):
    return next(iter(stub.ServerReflectionInfo(iter([msgs.ServerReflectionRequest(**request)]))))


@pytest.mark.parametrize("version", ["v1", "v1alpha"])
def test_reflection_lists_and_walks_every_service(shop, version, tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(REFLECTION.format(version), src / f"reflection_{version}.proto")
    protoc(str(src), str(tmp_path), f"reflection_{version}.proto")
    msgs = load(str(tmp_path), f"reflection_{version}_pb2")
    stub = getattr(load(str(tmp_path), f"reflection_{version}_pb2_grpc"), "ServerReflectionStub")(shop["channel"])
    k = shop["k"]
    listed = [s.name for s in _walk(stub, msgs, list_services="").list_services_response.service]
    assert set(listed) == {f"{k}.CustomersService", f"{k}.OrdersService", f"{k}.AuditLogService",
                           "grpc.reflection.v1.ServerReflection", "grpc.reflection.v1alpha.ServerReflection"}
    pool = descriptor_pool.DescriptorPool()
    for name in listed:
        answer = _walk(stub, msgs, file_containing_symbol=name)
        for raw in answer.file_descriptor_response.file_descriptor_proto:
            fdp = descriptor_pb2.FileDescriptorProto.FromString(raw)
            try:
                pool.FindFileByName(fdp.name)
            except KeyError:
                pool.Add(fdp)
        assert pool.FindServiceByName(name).methods
    methods = [m.name for m in pool.FindServiceByName(f"{k}.CustomersService").methods]
    assert methods == ["GetAll", "GetById", "Create", "Update", "Delete"]
    # the served file is the emitted .proto as protoc reads it
    served = _walk(stub, msgs, file_by_filename=f"{k}.proto").file_descriptor_response.file_descriptor_proto[0]
    compiled = descriptor_pb2.FileDescriptorSet.FromString(open(os.path.join(shop["out"], "file.pb"), "rb").read())
    assert descriptor_pb2.FileDescriptorProto.FromString(served) == compiled.file[0]
    assert _walk(stub, msgs, file_containing_symbol=f"{k}.Nope").error_response.error_code == \
        grpc.StatusCode.NOT_FOUND.value[0]
    assert _walk(stub, msgs, file_by_filename="nope.proto").HasField("error_response")


def test_numeric_masks_are_refused(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    frame = generate(gen_sc, server, table_name="orders", schema="public",
                     masked_columns_by_table={"orders": ["total"]})
    assert frame["error"]["code"] == "gen.schema_incompatible" and "total" in frame["error"]["reason"]


def token(role, exp=3600):
    return jwt.encode({"role": role, "exp": int(time.time()) + exp}, SECRET, algorithm="HS256")


def test_access_rules_read_the_bearer_token_of_the_metadata(gen_sc, db_servers, tmp_path):
    server = db_servers.get("postgres", False)
    policy = {"attribute_schema": [], "masks_by_table": {},
              "rules": [{"effect": "allow", "action": ["search", "read"], "resource": {"table": ["customers"]},
                         "conditions": [{"attr": "subject.role", "op": "==", "value": "admin"}]}]}
    result = generate(gen_sc, server, table_name="customers", schema="public", abac_policy=policy)["payload"]
    protoc(result["source_path"], str(tmp_path), "customers.proto")
    pb2, stubs = load(str(tmp_path), "customers_pb2"), load(str(tmp_path), "customers_pb2_grpc")
    running = Running(result["source_path"], dict(db_env(server), VELQUOR_JWT_SECRET=SECRET))
    try:
        with grpc.insecure_channel(f"127.0.0.1:{running.port}") as ch:
            stub = stubs.CustomersServiceStub(ch)
            req = pb2.GetCustomersByIdRequest(id=1)
            assert stub.GetById(req, metadata=[("authorization", f"Bearer {token('admin')}")]).item.name == "Ada"
            for meta, code in [([], grpc.StatusCode.UNAUTHENTICATED),
                               ([("authorization", f"Bearer {token('guest')}")], grpc.StatusCode.PERMISSION_DENIED),
                               ([("authorization", f"Bearer {token('admin', -10)}")], grpc.StatusCode.UNAUTHENTICATED),
                               ([("authorization", "Bearer x.y.z")], grpc.StatusCode.UNAUTHENTICATED)]:
                with pytest.raises(grpc.RpcError) as err:
                    stub.GetById(req, metadata=meta)
                assert err.value.code() == code, meta
            with pytest.raises(grpc.RpcError) as err:  # no rule allows deletes
                stub.Delete(pb2.DeleteCustomersRequest(id=1),
                            metadata=[("authorization", f"Bearer {token('admin')}")])
            assert err.value.code() == grpc.StatusCode.PERMISSION_DENIED
    finally:
        running.stop()


def test_the_grpc_tester_finds_and_calls_the_methods_by_reflection(shop, gen_sc):
    k = shop["k"]
    conn = gen_sc.call("grpc.connect", {"target_url": f"127.0.0.1:{shop['running'].port}", "tls": False})
    cid = conn["connection_id"]
    try:
        services = {s["name"]: [m["name"] for m in s["methods"]]
                    for s in gen_sc.call("grpc.list_methods", {"connection_id": cid})["services"]}
        assert services[f"{k}.OrdersService"] == ["GetAll", "GetById", "Create", "Update", "Delete"]
        method = f"{k}.OrdersService/GetById"
        schema = gen_sc.call("grpc.describe_method", {"connection_id": cid, "method": method})["request_schema"]
        assert "id" in schema["properties"]
        answer = gen_sc.call("grpc.invoke_unary", {"connection_id": cid, "method": method, "request_json": {"id": 1},
                                                   "metadata": [], "deadline_ms": 5000})
        assert answer["status"] == "OK" and answer["response_json"]["item"]["total"] == 9.5
    finally:
        gen_sc.call("grpc.disconnect", {"connection_id": cid})


def test_odd_names_become_identifiers_and_stay_data(gen_sc, db_servers, tmp_path):
    server = db_servers.get("postgres", False)
    result = generate(gen_sc, server, table_name='Odd "Table" name', schema="public")["payload"]
    k = "odd__table__name"  # the documentation pages' rule: each other character becomes "_"
    proto = open(os.path.join(result["source_path"], f"{k}.proto")).read()
    assert "message Odd_table_Name {" in proto and "Mixed_Case = 1" in proto and "semi_colon = 2" in proto
    protoc(result["source_path"], str(tmp_path), f"{k}.proto")
    pb2, stubs = load(str(tmp_path), f"{k}_pb2"), load(str(tmp_path), f"{k}_pb2_grpc")
    running = Running(result["source_path"], db_env(server))
    try:
        with grpc.insecure_channel(f"127.0.0.1:{running.port}") as ch:
            page = stubs.Odd_table_NameServiceStub(ch).GetAll(pb2.GetAllOdd_table_NameRequest())
            assert [(r.Mixed_Case, r.semi_colon) for r in page.items] == [(1, "x")]
    finally:
        running.stop()


def test_a_custom_query_is_one_read_only_service(gen_sc, db_servers, tmp_path):
    server = db_servers.get("mysql", False)
    gen_sc.call("db.connect", {"database_type": "mysql", "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "grpc", "custom_query": "SELECT id, total FROM orders WHERE paid",
                                          "endpoint_name": "paid orders", "selected_columns": ["id", "total"]})
    protoc(result["source_path"], str(tmp_path), "paid_orders.proto")
    pb2, stubs = load(str(tmp_path), "paid_orders_pb2"), load(str(tmp_path), "paid_orders_pb2_grpc")
    assert not hasattr(pb2, "CreatePaidOrdersRequest")
    running = Running(result["source_path"], db_env(server))
    try:
        with grpc.insecure_channel(f"127.0.0.1:{running.port}") as ch:
            page = stubs.PaidOrdersServiceStub(ch).GetAll(pb2.GetAllPaidOrdersRequest(limit=1, offset=1))
            assert page.total == 2 and [(r.id, r.total) for r in page.items] == [(3, 1e300)]
    finally:
        running.stop()
