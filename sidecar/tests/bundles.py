"""Bundle folders in a data folder, as the generator lays them out, for the preview tests."""
import json
import os
import shutil

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "serve_fixture.py")


def make_bundle(data_dir, folder_id, bundle_name, api_type="rest", tables=("items",), db_kind="postgres",
                root="generated", **plan):
    """A bundle at <data>/<root>/<folder_id>/ with the stand-in server; gives its folder."""
    source = os.path.join(data_dir, root, folder_id)
    os.makedirs(os.path.join(source, "generated"), exist_ok=True)
    os.makedirs(os.path.join(source, "user_code"), exist_ok=True)
    with open(os.path.join(source, "generated", "config.json"), "w") as f:
        json.dump({"api_type": api_type, "bundle_name": bundle_name, "db_kind": db_kind,
                   "tables": list(tables), **plan}, f)
    shutil.copy(FIXTURE, os.path.join(source, "generated", "serve.py"))
    with open(os.path.join(source, "user_code", "hooks.py"), "w") as f:
        f.write("# user code\n")
    return source
