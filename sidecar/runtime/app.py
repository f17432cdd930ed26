"""The ASGI application of a bundle: lifespan (the database pool), routing, error answers."""
import json
import sys

from .access import Denied, Policy, Verifier
from .database import BACKENDS, Unavailable
from .web import Guard, HttpError, error
from .sql import DIALECTS


def log(message):
    print(f"velquor: {message}", file=sys.stderr, flush=True)


class App:
    def __init__(self, api, db):
        self.api, self.db = api, db
        self.startup_error = None

    async def _lifespan(self, receive, send):
        while True:
            msg = await receive()
            if msg["type"] == "lifespan.startup":
                try:
                    await self.db.start()
                except Unavailable as exc:
                    self.startup_error = str(exc)
                    log(f"start failed: {exc}")
                    await send({"type": "lifespan.startup.failed", "message": str(exc)})
                    return
                await send({"type": "lifespan.startup.complete"})
            elif msg["type"] == "lifespan.shutdown":
                await self.db.close()
                await send({"type": "lifespan.shutdown.complete"})
                return

    async def __call__(self, scope, receive, send):
        if scope["type"] == "lifespan":
            await self._lifespan(receive, send)
            return
        if scope["type"] != "http":
            return
        routed = self.api.route(scope["method"], scope["path"])
        if routed is None:
            response = error(404, "not_found", "nothing is served at this path")
        elif not isinstance(routed, tuple):
            response = routed
        else:
            handler, extra = routed
            try:
                response = await handler(scope, receive, *extra)
            except (HttpError, Denied) as exc:
                response = error(exc.status, exc.code, exc.message)
                if exc.status == 401:
                    response.headers.append((b"www-authenticate", b"Bearer"))
            except Exception as exc:
                mapped = self.db.classify(exc)
                if mapped is None:
                    log(f"{scope['method']} {scope['path']} failed: {type(exc).__name__}")
                    response = error(500, "internal", "the request failed")
                else:
                    response = error(mapped.status, mapped.code, mapped.message)
        await response(scope, receive, send)


def build(plan, workers, openapi=None, static_dir=None):
    """The guarded ASGI app of `plan`. Raises Unavailable or access.ConfigError on bad settings."""
    kind = plan["db_kind"]
    backends = BACKENDS
    if kind not in backends:
        from .documents import STORES  # loaded only by the document stores' bundles

        backends = STORES
    if kind not in backends:
        raise Unavailable(f"no runtime driver for {kind}")
    db = backends[kind](workers)
    dialect = DIALECTS[kind]() if kind in DIALECTS else None  # document stores have no SQL
    policy = Policy(plan["access"], Verifier()) if plan["access"] is not None else None
    if plan["api_type"] == "graphql":
        from .graphql_api import Api

        api = Api(plan, dialect, db, policy, static_dir)
    elif plan["api_type"] == "soap":
        from .soap_api import Api

        api = Api(plan, dialect, db)
    else:
        from .rest import Api

        api = Api(plan, dialect, db, policy, openapi)
    return Guard(App(api, db))


def load(folder):
    with open(f"{folder}/config.json", encoding="utf-8") as f:
        plan = json.load(f)
    openapi = None
    if plan["api_type"] == "rest":
        with open(f"{folder}/openapi.json", encoding="utf-8") as f:
            openapi = json.load(f)
    return plan, openapi
