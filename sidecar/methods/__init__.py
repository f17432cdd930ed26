"""Method areas: the part of a method name before its first dot, mapped to its module (or to
a tuple of modules when several share an area). Names without a dot (ping, echo,
stream_test) belong to the area ""."""

AREAS = {
    "": "sidecar.methods.diag",
    "db": "sidecar.methods.db",
    "schema_cache": "sidecar.methods.schema_cache",
    "fs": "sidecar.methods.fs",
    "servers": "sidecar.methods.servers",
    "history": "sidecar.methods.history",
    "drafts": "sidecar.methods.drafts",
    "settings": "sidecar.methods.settings",
    "status": "sidecar.methods.status",
    "policy_foundation": "sidecar.methods.policy_foundation",
    "grpc": "sidecar.methods.grpc",
    "mcp": "sidecar.methods.mcp",
    "auth": "sidecar.methods.auth",
    "halvorn": "sidecar.methods.halvorn",
    "gen": ("sidecar.methods.gen", "sidecar.methods.pickup"),
    "dravin": ("sidecar.methods.pickup", "sidecar.methods.dravin"),
}
