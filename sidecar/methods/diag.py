"""Protocol diagnostics: heartbeat, echo and a test stream."""
from sidecar.errors import invalid_params
from sidecar.registry import method, subscription


@method("ping", inline=True)
def ping(params):
    return {}


@method("echo", inline=True)
def echo(params):
    return params


@subscription("stream_test")
def stream_test(params, stream):
    count = params.get("count", 5) if isinstance(params, dict) else None
    if count is None:
        count = 5
    if isinstance(count, bool) or not isinstance(count, int) or count < 0:
        raise invalid_params("count must be a non-negative integer")
    for i in range(count):
        stream.send({"seq": i, "count": count})
