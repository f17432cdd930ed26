"""Bundles' indented JSON files: the same bytes as the standard library's encoder."""
import json
import math
from collections import OrderedDict

import pytest

from sidecar.generate import jsontext
from sidecar.tests.test_gen_inputs import col, source
from sidecar.generate import pipeline

VALUES = [
    {},
    [],
    {"a": {}, "b": [], "c": [[], {}], "d": [{"e": [1, 2.5, None, True, False]}]},
    {"text": "é \u2028 \"quoted\" \\ \n\t\x00 \ud800 😀", "key é\n": "v"},
    [0, -1, 2 ** 70, 1e300, -0.0, 1.5e-10, math.nan, math.inf, -math.inf],
    {1: "int key", 2.5: "float key", True: "bool key", None: "null key"},
    OrderedDict([("z", 1), ("a", (1, 2))]),
    "top-level text",
    None,
    {"nested": [[[[{"deep": [{"x": "y"}]}]]]]},
]


@pytest.mark.parametrize("sort_keys", [False, True])
@pytest.mark.parametrize("value", VALUES)
def test_text_equals_the_standard_encoder(value, sort_keys):
    if sort_keys and isinstance(value, dict) and len({type(k) for k in value}) > 1:
        with pytest.raises(TypeError):
            json.dumps(value, indent=2, ensure_ascii=False, sort_keys=True)
        with pytest.raises(TypeError):
            jsontext.dumps(value, sort_keys=True)
        return
    assert jsontext.dumps(value, sort_keys) == json.dumps(value, indent=2, ensure_ascii=False, sort_keys=sort_keys)


@pytest.mark.parametrize("value", [{"a": object()}, [b"bytes"], {(1, 2): "tuple key"}])
def test_values_without_json_text_are_refused(value):
    with pytest.raises(TypeError):
        jsontext.dumps(value)


def test_generated_documents_are_the_standard_encoders_bytes(tmp_path):
    tables = {f"t{i}": {"schema": "s", "name": f"t{i}", "view": False, "primary_key": ["id"], "unique": [],
                        "columns": [col("id", "int64", False), col("prix €", "decimal"), col("tags", "array"),
                                    col("doc", "json"), col("at", "timestamp")]} for i in range(3)}
    result = pipeline.generate({"api_type": "rest", "table_names": list(tables), "schemas": ["s"] * 3},
                               source("postgres", tables), str(tmp_path))
    root = result["source_path"]
    for rel, sort_keys in (("openapi.json", False), ("generated/config.json", True)):
        raw = open(f"{root}/{rel}", "rb").read()
        assert raw == (json.dumps(json.loads(raw), indent=2, ensure_ascii=False, sort_keys=sort_keys) + "\n").encode()
