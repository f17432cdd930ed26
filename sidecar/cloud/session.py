"""The signed-in session: its tokens (kept by the secret store, held in memory), its state as
the status snapshot reports it, single-flight refresh, authorised calls, and the background
health probe that keeps `online` fresh while signed in."""
import threading
import time

from sidecar.cloud import cloud_client, secret_store
from sidecar.cloud.cloud_client import TOKEN_ERRORS, CloudError, reachability
from sidecar.cloud.errors import not_signed_in, service_call, to_method_error
from sidecar.cloud.http import Unreachable
from sidecar.cloud.singleflight import SingleFlight
from sidecar.errors import MethodError
from sidecar.log import log

PROBE_INTERVAL = 30.0
REFRESH_LEAD = 60  # seconds before expiry at which a call refreshes first
_STATE_OF_ERROR = {"token_expired": "expired", "session_expired": "expired", "token_revoked": "revoked",
                   "token_invalid": "revoked", "token_orphaned": "revoked"}


def claims_of(token):
    """The claims of a JWT, unverified: the service vouches for it, by TLS or by /me."""
    import jwt  # slow to import; the status snapshot loads this module on the frame reader

    try:
        claims = jwt.decode(token, options={"verify_signature": False})
    except jwt.PyJWTError:
        raise MethodError("auth.token_invalid", "not a token of the cloud service") from None
    if not isinstance(claims.get("sub"), str) or not isinstance(claims.get("exp"), int):
        raise MethodError("auth.token_invalid", "the token names no account or expiry")
    return claims


def _usable(tokens):
    return (isinstance(tokens, dict) and isinstance(tokens.get("access_token"), str)
            and isinstance(tokens.get("sub"), str) and isinstance(tokens.get("exp"), int))


class Session:
    def __init__(self):
        self._lock = threading.Lock()
        self._store = None
        self._tokens = None
        self._state = "not_signed_in"
        self._refresh_flight = SingleFlight()
        self._probe_wake = None
        self._loaded = threading.Event()
        self._warming = threading.Lock()
        self._waited = False
        self.last_sync_at = None

    def _load(self):
        # Under the lock; the store is opened once, on first use.
        if self._store is None:
            self._store = secret_store.open_store()
            tokens = self._store.load()
            if tokens is not None and not _usable(tokens):
                log("the stored cloud session is unreadable; treated as signed out")
                tokens = None
            self._tokens = tokens
            if self._tokens:
                self._state = "active"
                self._start_probe()
            self._loaded.set()

    def warm_up(self):
        """Loads the stored session on a thread of its own, so that snapshots find it in memory."""
        if not self._loaded.is_set() and self._warming.acquire(blocking=False):
            threading.Thread(target=self.current, daemon=True, name="cloud-session-load").start()

    def current(self):
        with self._lock:
            self._load()
            return dict(self._tokens) if self._tokens else None

    def snapshot(self):
        """The session's part of the status snapshot, from memory: it never waits on the network,
        and on the store only for the first load (bounded)."""
        self.warm_up()
        if not self._waited:  # once: a store that hangs must not slow every snapshot
            self._waited = True
            self._loaded.wait(1.0)
        t = self._tokens or {}
        return {"auth": {"session_state": self._state, "jwt_exp": t.get("exp"), "email": t.get("email"),
                         "sub": t.get("sub")},
                "online": reachability.online(), "last_sync_at": self.last_sync_at}

    def user(self):
        t = self.current()
        return {"sub": t["sub"], "email": t.get("email")} if t else None

    def install(self, grant, kind="desktop", replacing=None):
        """Keeps the tokens of a grant (or a verified pasted token) as the session. With
        `replacing` (a refresh token), only while that is still the session's: a refresh that
        ends after a sign-out or another sign-in must not bring its session back."""
        access = grant.get("access_token")
        if not isinstance(access, str):
            raise MethodError("auth.hv_error", "the cloud service answered without a token")
        claims = claims_of(access)
        tokens = {"access_token": access, "refresh_token": grant.get("refresh_token"), "kind": kind,
                  "sub": claims["sub"], "email": claims.get("email"), "exp": claims["exp"]}
        with self._lock:
            self._load()
            if replacing is not None and (self._tokens or {}).get("refresh_token") != replacing:
                raise MethodError("auth.token_revoked", "the session ended while it was being refreshed")
            self._store.save(tokens)
            self._tokens = tokens
            self._state = "active"
            self._start_probe()
        return {"stored": True, "sub": tokens["sub"], "email": tokens["email"], "exp": tokens["exp"]}

    def clear(self):
        with self._lock:
            self._load()
            self._store.delete()
            self._tokens = None
            self._state = "not_signed_in"
            if self._probe_wake is not None:
                self._probe_wake.set()
                self._probe_wake = None

    def mark(self, code):
        """A token error from the service: the session can no longer be used as it is."""
        with self._lock:
            if self._tokens and code in _STATE_OF_ERROR:
                self._state = _STATE_OF_ERROR[code]

    # Refresh and authorised calls

    def refresh(self):
        return self._refresh_flight.do("refresh", self._refresh_once)

    def _refresh_once(self):
        t = self.current()
        if t is None:
            return {"refreshed": False, "exp": None}
        if not t.get("refresh_token"):
            # A pasted token is not renewed, but the service still says whether it holds.
            self.call(cloud_client.me)
            return {"refreshed": False, "exp": t["exp"]}
        try:
            grant = cloud_client.refresh(t["refresh_token"])
        except (CloudError, Unreachable) as exc:
            if isinstance(exc, CloudError):
                self.mark(exc.code)
            raise to_method_error(exc) from None
        stored = self.install(grant, t["kind"], replacing=t["refresh_token"])
        return {"refreshed": True, "exp": stored["exp"]}

    def call(self, fn, publishing=False, optional=False):
        """fn(access token) with a fresh token; an expired one is refreshed once and retried.
        Signed out, an `optional` call goes without a token."""
        t = self.current()
        if t is None:
            if optional:
                return service_call(fn, None)
            raise not_signed_in()
        if t.get("refresh_token") and t["exp"] - time.time() < REFRESH_LEAD:
            try:
                t = self._refreshed(t)
            except MethodError as exc:
                # Not reachable now: the token is still good until its expiry, so go on with it.
                if exc.code not in ("auth.hv_unreachable", "auth.hv_error") or t["exp"] <= time.time():
                    raise
        for attempt in (0, 1):
            try:
                return fn(t["access_token"])
            except CloudError as exc:
                if exc.code == "token_expired" and attempt == 0 and t.get("refresh_token"):
                    t = self._refreshed(t)
                    continue
                if exc.code in TOKEN_ERRORS:
                    self.mark(exc.code)
                raise to_method_error(exc, publishing) from None
            except Unreachable as exc:
                raise to_method_error(exc) from None

    def _refreshed(self, t):
        self.refresh()
        return self.current() or t

    # Health probe

    def _start_probe(self):
        if self._probe_wake is None:
            self._probe_wake = threading.Event()
            threading.Thread(target=self._probe, args=(self._probe_wake,), daemon=True,
                             name="cloud-health-probe").start()

    def _probe(self, stop):
        last = None
        while not stop.is_set():
            try:
                self.call(cloud_client.health)
                outcome = "ok"
            except MethodError as exc:
                outcome = exc.code
            except Exception as exc:  # the probe must outlive any one failure
                outcome = type(exc).__name__
            if outcome != last:  # a change, not every failed probe of an outage
                log(f"cloud health probe: {outcome}")
                last = outcome
            stop.wait(PROBE_INTERVAL)


session = Session()
