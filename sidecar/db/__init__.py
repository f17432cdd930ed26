"""Database engines: the catalogue and the adapter of each engine id."""
import importlib
import importlib.util

from sidecar.errors import MethodError

# id: (name, adapter module or None, driver import name or None, distribution name)
CATALOGUE = {
    "mysql": ("MySQL", "sidecar.db.mysql", "pymysql", "PyMySQL"),
    "sqlserver": ("SQL Server", "sidecar.db.sqlserver", "pymssql", "pymssql"),
    "oracle": ("Oracle", "sidecar.db.oracle", "oracledb", "oracledb"),
    "postgres": ("PostgreSQL", "sidecar.db.postgres", "psycopg2", "psycopg2"),
    "mongodb": ("MongoDB", "sidecar.db.mongodb", "pymongo", "pymongo"),
    "ignite": ("Apache Ignite", None, None, None),
    "snowflake": ("Snowflake", "sidecar.db.unavailable", "snowflake.connector", "snowflake-connector-python"),
    "bigquery": ("BigQuery", "sidecar.db.unavailable", "google.cloud.bigquery", "google-cloud-bigquery"),
    "db2": ("IBM DB2", None, None, None),
    "opensearch": ("OpenSearch", "sidecar.db.search", None, None),
    "elasticsearch": ("Elasticsearch", "sidecar.db.search", None, None),
    "dynamodb": ("DynamoDB", "sidecar.db.dynamodb", "boto3", "boto3"),
}


def driver_status(kind):
    """(available, version) without importing the driver."""
    _, module, driver, dist = CATALOGUE[kind]
    if module is None:
        return False, None
    if driver is None:
        return True, "stdlib http"
    try:
        if importlib.util.find_spec(driver.split(".")[0]) is None or importlib.util.find_spec(driver) is None:
            return False, None
    except (ImportError, ValueError):
        return False, None
    import importlib.metadata as md

    try:
        return True, md.version(dist)
    except md.PackageNotFoundError:
        return True, None


def adapter_for(kind):
    if not isinstance(kind, str) or kind not in CATALOGUE or CATALOGUE[kind][1] is None:
        raise MethodError("db.unsupported_kind", f"engine {kind!r} is not supported" if isinstance(kind, str)
                          else "database_type must be an engine id")
    name, module, driver, _ = CATALOGUE[kind]
    available, _ = driver_status(kind)
    if not available:
        raise MethodError("db.driver_missing", f"the {name} driver ({driver}) is not installed in this build")
    return importlib.import_module(module).make(kind)
