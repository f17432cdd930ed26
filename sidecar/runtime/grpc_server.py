"""Starts a gRPC bundle: the table services and server reflection on one grpc.aio server per
process; more processes share the port through SO_REUSEPORT. Environment as for `serve`."""
import asyncio
import os
import signal

from .access import ConfigError, Policy, Verifier
from .app import load, log
from .database import BACKENDS, Unavailable
from .serve import Keeper, on_stdin_end, settings, signal_ready
from .sql import DIALECTS

DEFAULT_PORT = 50051


async def _serve(plan, host, port, workers, on_ready, watch_stdin):
    import grpc

    from .grpc_reflection import Reflection
    from .grpc_service import build

    db = BACKENDS[plan["db_kind"]](workers)
    policy = Policy(plan["access"], Verifier()) if plan["access"] is not None else None
    await db.start()
    fdp, handlers = build(plan, DIALECTS[plan["db_kind"]](), db, policy)
    server = grpc.aio.server(options=[("grpc.so_reuseport", 1)])
    server.add_generic_rpc_handlers(tuple(handlers) + tuple(Reflection([fdp]).handlers()))
    bound = server.add_insecure_port(f"{host}:{port}")
    if not bound:
        raise Unavailable(f"cannot listen on {host}:{port}")
    await server.start()
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if watch_stdin:
        on_stdin_end(lambda: loop.call_soon_threadsafe(stop.set))
    on_ready(bound)
    await stop.wait()
    await server.stop(1)
    await db.close()


def _event_loop_policy():
    """uvloop, as the HTTP kinds run: the default loop's selector wake-ups cost more per call."""
    try:
        import uvloop
    except ImportError:
        return
    asyncio.set_event_loop_policy(uvloop.EventLoopPolicy())


def main(folder):
    host, port, workers, ready_fd = settings(DEFAULT_PORT)
    plan, _ = load(folder)
    if plan["db_kind"] not in BACKENDS:
        log(f"start failed: no runtime driver for {plan['db']['kind']}")
        return 2
    keeper = None

    def ready(bound):
        # The first process picks the port; the others join it, each a server of its own, and
        # one that ends is replaced.
        nonlocal keeper
        if os.environ.get("VELQUOR_WORKER"):
            return
        keeper = Keeper(folder, bound)
        for _ in range(workers - 1):
            keeper.spawn()
        if workers > 1:
            keeper.start()
        log(f"serving grpc on {host}:{bound} with {workers} process(es)")
        signal_ready(ready_fd, bound)

    try:
        _event_loop_policy()
        asyncio.run(_serve(plan, host, port, workers, ready, watch_stdin=ready_fd is not None))
    except (Unavailable, ConfigError) as exc:
        log(f"start failed: {exc}")
        return 2
    finally:
        if keeper is not None:
            keeper.stop()
    return 0
