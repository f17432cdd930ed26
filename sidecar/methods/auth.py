"""Account and session: the sign-in grants, the pasted token, refresh, revoke and clearing."""
import hashlib
import subprocess
import time

from sidecar.cloud import cloud_client, settings
from sidecar.cloud.cloud_client import CloudError
from sidecar.cloud.errors import service_call, to_method_error
from sidecar.cloud.http import Unreachable
from sidecar.cloud.session import claims_of, session
from sidecar.cloud.singleflight import SingleFlight
from sidecar.errors import MethodError
from sidecar.log import log
from sidecar.methods.store_args import obj, text
from sidecar.registry import method

# One exchange per code: a second one while the first runs shares its answer.
_exchanges = SingleFlight()
_DEVICE_STATUS = {"authorization_pending": "pending", "slow_down": "slow_down", "access_denied": "denied",
                  "expired_token": "expired", "invalid_grant": "expired"}


@method("auth.session")
def auth_session(params):
    snap = session.snapshot()["auth"]
    user = session.user()
    return {"cloud_user": user, "session_state": snap["session_state"], "exp": snap["jwt_exp"]}


@method("auth.open_signin_url")
def open_signin_url(params):
    url = text(obj(params), "url")
    if settings.origin_of(url) is None or settings.origin_of(url) != settings.origin_of(settings.console_url()):
        return {"error": "The sign-in address is not on the Velquor Cloud web app."}
    try:
        subprocess.Popen(["xdg-open", url], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    except OSError as exc:
        log(f"could not start the browser: {exc.strerror}")
        return {"error": "Couldn't open the default browser."}
    return {"opened": True}


# A browser sign-in of another account than the signed-in one waits for the user's yes: its
# grant stays here (memory only, the latest one) until a replace of the same code takes it.
_pending = {}
_PENDING_TTL = 600.0


def _hold(key, grant):
    _pending.clear()
    _pending[key] = (grant, time.monotonic() + _PENDING_TTL)


def _take_held(key):
    held = _pending.pop(key, None)
    return held[0] if held and held[1] > time.monotonic() else None


@method("auth.complete_desktop_exchange")
def complete_desktop_exchange(params):
    p = obj(params)
    code, verifier = text(p, "code"), text(p, "verifier")
    replace = p.get("replace") is True
    key = hashlib.sha256(f"{code}\0{verifier}".encode()).hexdigest()

    def exchange():
        held = _take_held(key) if replace else None
        if held is not None:
            return session.install(held)
        try:
            grant = cloud_client.exchange_code(code, verifier)
        except CloudError as exc:
            if exc.code == "invalid_grant":
                return {"error": "This sign-in link was already used, has expired or belongs to another "
                                 "sign-in. Click Sign in again."}
            raise to_method_error(exc) from None
        except Unreachable as exc:
            raise to_method_error(exc) from None
        current = session.user()
        claims = claims_of(grant.get("access_token")) if isinstance(grant.get("access_token"), str) else {}
        if current and claims.get("sub") and claims["sub"] != current["sub"] and not replace:
            _hold(key, grant)
            return {"confirm": True, "current_email": current.get("email"), "new_email": claims.get("email")}
        return session.install(grant)

    return _exchanges.do(f"{key}:{replace}", exchange)


@method("auth.paste_token")
def paste_token(params):
    p = obj(params)
    token = text(p, "jwt").strip()
    replace = p.get("replace") is True
    claims_of(token)
    me = service_call(cloud_client.me, token)
    current = session.user()
    if current and current["sub"] != me.get("sub") and not replace:
        return {"confirm": True, "current_email": current.get("email"), "pasted_email": me.get("email")}
    return session.install({"access_token": token}, kind="pasted")


@method("auth.device_start")
def device_start(params):
    fingerprint = text(obj(params), "device_fingerprint")
    answer = service_call(cloud_client.device_start, fingerprint)
    keys = ("device_code", "user_code", "verification_uri", "verification_uri_complete", "expires_in", "interval")
    return {k: answer.get(k) for k in keys}


@method("auth.device_poll")
def device_poll(params):
    device_code = text(obj(params), "device_code")
    try:
        grant = cloud_client.device_poll(device_code)
    except CloudError as exc:
        status = _DEVICE_STATUS.get(exc.code)
        if status is None:
            raise to_method_error(exc) from None
        answer = {"status": status}
        if isinstance(exc.body.get("interval"), int):
            answer["interval"] = exc.body["interval"]
        return answer
    except Unreachable as exc:
        raise to_method_error(exc) from None
    return session.install(grant)


@method("auth.refresh")
def refresh(params):
    return session.refresh()


def _revoke():
    t = session.current()
    if t is None:
        return False
    token, hint = (t["refresh_token"], "refresh_token") if t.get("refresh_token") else (t["access_token"], "access_token")
    service_call(cloud_client.revoke, token, hint)
    session.mark("token_revoked")
    return True


@method("auth.revoke")
def revoke(params):
    return {"revoked": _revoke()}


@method("auth.clear_jwt")
def clear_jwt(params):
    session.clear()
    return {"cleared": True}


@method("auth.login")
def login(params):
    p = obj(params)
    email, password = text(p, "email"), text(p, "password")
    try:
        grant = cloud_client.password_grant(email, password)
    except CloudError as exc:
        if exc.code == "invalid_credentials":
            raise MethodError("auth.token_invalid", "wrong e-mail or password") from None
        raise to_method_error(exc) from None
    except Unreachable as exc:
        raise to_method_error(exc) from None
    return session.install(grant)


def _sign_out():
    try:
        _revoke()
    except MethodError as exc:  # the local session ends whether or not the service heard of it
        log(f"sign-out: revocation failed with {exc.code}")
    session.clear()
    return {"signed_out": True}


@method("auth.logout")
def logout(params):
    return _sign_out()


@method("auth.cloud_signout")
def cloud_signout(params):
    return _sign_out()


@method("auth.cloud_signin")
def cloud_signin(params):
    """Checks the stored session with the service."""
    if session.current() is None:
        return {"signed_in": False, "cloud_user": None}
    session.call(cloud_client.me)
    return {"signed_in": True, "cloud_user": session.user()}
