"""History, retention and settings through frames, against the real store in a temporary data folder."""
DAY_MS = 86_400_000


def record(n, **over):
    rec = {"generation_id": f"gen-{n:05d}", "status": "success", "generator_type": "rest", "db_kind": "postgres",
           "table_selections": ["public.users"], "created_at": f"2026-01-01T00:00:00.{n % 1000:03d}Z",
           "source": "local", "local_path": f"/data/generated/{n}", "generation_hash": f"h{n}",
           "inputs": {"api_type": "rest", "table_name": "users"}}
    rec.update(over)
    return rec


def ids(result):
    return [item["generation_id"] for item in result["items"]]


def test_list_filters_search_and_pages_newest_first(store_sc):
    recs = [
        record(1, created_at="2026-03-01T10:00:00Z", display_name="Orders API", bundle_name="orders"),
        record(2, created_at="2026-03-02T10:00:00+02:00", generator_type="graphql", db_kind="sqlserver"),
        record(3, created_at="2026-03-03T10:00:00Z", status="error", error_code="gen.failed",
               error_message="Table ORDERS vanished", db_kind="mongodb"),
        record(4, created_at="2026-03-04T10:00:00Z", source="cloud-pickup", db_kind="mysql"),
        record(5, created_at="2026-03-05T10:00:00Z", db_kind="postgresql", table_selections=["shop.orders"]),
    ]
    store_sc.call("test.history_insert", recs)
    assert ids(store_sc.call("history.list", {})) == ["gen-00005", "gen-00004", "gen-00003", "gen-00002", "gen-00001"]
    for query, expected in [
        ({"q": "orders"}, ["gen-00005", "gen-00003", "gen-00001"]),
        ({"q": "  ORDERS  ", "statuses": ["error"]}, ["gen-00003"]),
        ({"db_kinds": ["postgresql"]}, ["gen-00005", "gen-00001"]),  # the page's spelling finds engine ids
        ({"db_kinds": ["postgres", "mssql"]}, ["gen-00005", "gen-00002", "gen-00001"]),
        ({"db_kinds": ["mongo"], "generator_types": ["rest"]}, ["gen-00003"]),
        ({"q": "mongo"}, ["gen-00003"]),
        ({"generator_types": ["graphql", "grpc"]}, ["gen-00002"]),
        ({"sources": ["cloud-pickup"]}, ["gen-00004"]),
        ({"after": "2026-03-02T12:00:00Z", "before": "2026-03-05T00:00:00Z"}, ["gen-00004", "gen-00003"]),
        ({"q": "", "statuses": []}, ["gen-00005", "gen-00004", "gen-00003", "gen-00002", "gen-00001"]),
        ({"q": "100%_"}, []),
    ]:
        assert ids(store_sc.call("history.list", query)) == expected, query
    first = store_sc.call("history.list", {"page": 1, "limit": 2})
    assert ids(first) == ["gen-00005", "gen-00004"] and first["total"] == 5 and first["next_cursor"] == "2"
    last = store_sc.call("history.list", {"page": 3, "limit": 2})
    assert ids(last) == ["gen-00001"] and last["total"] == 5 and last["next_cursor"] is None
    assert last["server_time"].endswith("Z")
    beyond = store_sc.call("history.list", {"page": 9, "limit": 2})
    assert beyond["items"] == [] and beyond["total"] == 5 and beyond["next_cursor"] is None
    assert store_sc.call("history.list", {"q": "nothing like it"})["total"] == 0


def test_records_read_back_with_every_field_and_without_inputs(store_sc):
    store_sc.call("test.history_insert", [record(7, bundle_name="shop", db_config_sanitized={
        "kind": "postgres", "host": "db", "port": "5432", "password": "hunter2"})])
    got = store_sc.call("history.get", {"gen_id": "gen-00007"})
    assert got["table_selections"] == '["public.users"]' and got["published"] is False
    assert got["db_config_sanitized"] == '{"host": "db", "port": "5432", "kind": "postgres"}'
    assert got["user_sub"] is None and got["display_name"] is None and "inputs" not in got
    raw = store_sc.call("test.history_raw", ["get", ["gen-00007"]])
    assert raw["inputs"] == {"api_type": "rest", "table_name": "users"}
    assert "hunter2" not in store_sc.frames.__repr__()


def test_lookups_updates_and_deletes(store_sc):
    store_sc.call("test.history_insert", [
        record(1, bundle_name="shop", created_at="2026-03-01T00:00:00Z"),
        record(2, bundle_name="shop", created_at="2026-03-02T00:00:00Z"),
        record(3, bundle_name="shop", generator_type="grpc", created_at="2026-03-03T00:00:00Z"),
        record(4, source="cloud-pickup"),
        record(5, cloud_generation_id="cloud-77"),
    ])
    assert store_sc.call("test.history_raw", ["find_latest", ["shop", "rest"]])["generation_id"] == "gen-00002"
    assert store_sc.call("test.history_raw", ["find_latest", ["shop", "soap"]]) is None
    assert store_sc.call("history.find_by_cloud_gen_id", {"generation_id": "gen-00004"})["published"] is False
    assert store_sc.call("history.find_by_cloud_gen_id", {"generation_id": "cloud-77"})["generation_id"] == "gen-00005"
    assert store_sc.call("history.find_by_cloud_gen_id", {"generation_id": "gen-00001"}) is None
    assert store_sc.call("test.history_raw", ["update", ["gen-00004", {"published": True}]]) is True
    assert store_sc.call("history.find_by_cloud_gen_id", {"generation_id": "gen-00004"})["published"] is True
    assert store_sc.call("history.delete", {"gen_id": "gen-00004"}) == {"deleted": True}
    assert store_sc.request("history.get", {"gen_id": "gen-00004"})["error"]["code"] == "history.not_found"
    # The same generation recorded again replaces its record.
    store_sc.call("test.history_insert", [record(1, status="error")])
    assert store_sc.call("history.get", {"gen_id": "gen-00001"})["status"] == "error"
    assert store_sc.call("history.list", {})["total"] == 4


def test_bad_queries_and_records_are_refused_with_codes(store_sc):
    for query in [{"page": 0}, {"limit": "5"}, {"statuses": "error"}, {"db_kinds": [1]}, {"after": "yesterday"},
                  {"q": 5}, []]:
        assert store_sc.request("history.list", query)["error"]["code"] == "sidecar.invalid_params", query
    for bad in [{"status": "success", "generator_type": "rest"}, record(1, created_at="soon"),
                record(2, db_config_sanitized="not json")]:
        assert store_sc.request("test.history_insert", [bad])["error"]["code"] == "sidecar.internal"
    assert store_sc.call("history.list", {})["total"] == 0


def test_retention_and_clearing(store_sc, tmp_path):
    store_sc.call("test.clock", {"offset_ms": 0})
    now = store_sc.call("history.list", {})["server_time"]
    assert store_sc.call("settings.get_retention", {}) == {"retention": "forever"}
    store_sc.call("test.history_insert", [record(1, created_at="2000-01-01T00:00:00Z"), record(2, created_at=now)])
    err = store_sc.request("settings.set_retention", {"retention": "1y"})["error"]
    assert err["code"] == "settings.invalid_retention"
    assert store_sc.call("settings.get_retention", {}) == {"retention": "forever"}
    assert store_sc.call("settings.set_retention", {"retention": "30d"}) == {"retention": "30d", "removed": 1}
    assert ids(store_sc.call("history.list", {})) == ["gen-00002"]
    # Records age out as the clock moves on.
    store_sc.call("test.clock", {"offset_ms": 31 * DAY_MS})
    assert store_sc.call("history.list", {})["total"] == 0
    store_sc.call("test.clock", {"offset_ms": 0})
    store_sc.call("settings.set_retention", {"retention": "forever"})
    bundle = tmp_path / "generated" / "kept"
    bundle.mkdir(parents=True)
    store_sc.call("test.history_insert", [record(3, local_path=str(bundle)), record(4)])
    store_sc.call("drafts.save", {"draft_id": "d", "state": {}, "base_revision": 0})
    assert store_sc.call("settings.clear_history", {}) == {"removed": 2}
    assert store_sc.call("history.list", {})["total"] == 0
    # Drafts and bundles on disk stay.
    assert bundle.is_dir() and len(store_sc.call("drafts.list", {})["drafts"]) == 1


def test_cloud_methods_answer_signed_out_and_status_from_memory(store_sc):
    assert store_sc.call("history.sync", {}) == {"ok": False, "skipped": True, "reason": "signed_out", "synced": 0}
    snap = store_sc.call("status.snapshot", {})
    # online: the last call to the cloud service succeeded within a minute; none was made
    assert snap["auth"]["session_state"] == "not_signed_in" and snap["online"] is False
    assert snap["halvorn_url"].startswith("https://")
