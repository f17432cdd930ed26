"""Accounts, sessions and the sign-in grants: desktop code exchange with PKCE, the device
authorization grant (RFC 8628), refresh with rotation and reuse detection, revocation."""
import base64
import hashlib
import secrets
import threading
import time

from cloud_standin.errors import ApiError
from cloud_standin.tokens import Signer, digest, opaque

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
_USER_CODE_ALPHABET = "BCDFGHJKLMNPQRSTVWXZ"  # no vowels: no words, no 0/O or 1/I mix-ups


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


class Config:
    def __init__(self):
        self.reset()

    def reset(self):
        self.access_ttl = 3600
        self.session_max = 30 * 86400
        self.code_ttl = 60
        self.device_ttl = 600
        self.device_interval = 5
        self.api_token_ttl = 90 * 86400
        self.draft_artifacts = True
        self.quota_bytes = 256 * 1024 * 1024

    def update(self, values):
        for key, value in values.items():
            if not hasattr(self, key) or key.startswith("_"):
                raise ApiError(400, "invalid_request", f"unknown setting {key}")
            if type(value) is not type(getattr(self, key)):
                raise ApiError(400, "invalid_request", f"{key} has the wrong type")
            setattr(self, key, value)


class Auth:
    def __init__(self, base_url):
        self.base_url = base_url
        self.signer = Signer(base_url)
        self.config = Config()
        self.lock = threading.RLock()
        self.reset()

    def reset(self):
        with self.lock:
            self.config.reset()
            self.users = {}  # email -> {sub, email, password}
            self.sessions = {}  # sid -> {sub, email, max_until, revoked}
            self.refresh = {}  # digest -> {sid, used}
            self.codes = {}  # digest -> {challenge, user, expires, used}
            self.devices = {}  # digest(device_code) -> record
            self.user_codes = {}  # user_code -> digest(device_code)

    # Accounts and sessions

    def user(self, email):
        with self.lock:
            u = self.users.get(email)
            if u is None:
                u = {"sub": "usr_" + digest(email)[:16], "email": email, "password": None}
                self.users[email] = u
            return u

    def add_user(self, email, password):
        self.user(email)["password"] = digest(password)

    def _session(self, user, kind="desktop"):
        sid = "ses_" + opaque(12)
        self.sessions[sid] = {"sub": user["sub"], "email": user["email"], "kind": kind,
                              "max_until": time.time() + self.config.session_max, "revoked": False}
        return sid

    def _grant(self, user):
        """A new session with its first access and refresh tokens."""
        with self.lock:
            sid = self._session(user)
            return self._tokens(sid)

    def _tokens(self, sid):
        s = self.sessions[sid]
        access, claims = self.signer.issue(s["sub"], s["email"], sid, self.config.access_ttl)
        refresh = opaque()
        self.refresh[digest(refresh)] = {"sid": sid, "used": False}
        return {"access_token": access, "refresh_token": refresh, "token_type": "Bearer",
                "expires_in": self.config.access_ttl, "user": {"sub": s["sub"], "email": s["email"]}}

    def api_token(self, email, ttl=None):
        """What the web app's token page makes: a long-lived token without a refresh token."""
        with self.lock:
            sid = self._session(self.user(email), kind="api")
            s = self.sessions[sid]
            token, _ = self.signer.issue(s["sub"], s["email"], sid, ttl or self.config.api_token_ttl, typ="api")
            return token

    def _live_session(self, sid):
        s = self.sessions.get(sid)
        if s is None:
            raise ApiError(401, "token_orphaned", "the session no longer exists")
        if s["revoked"]:
            raise ApiError(401, "token_revoked", "the session was revoked")
        if time.time() >= s["max_until"]:
            raise ApiError(401, "session_expired", "the session reached its maximum lifetime")
        return s

    def authenticate(self, authorization):
        """The account behind a bearer token, or ApiError 401 with one of the five token errors."""
        if not authorization or not authorization.startswith("Bearer "):
            raise ApiError(401, "token_invalid", "missing bearer token")
        claims, err = self.signer.verify(authorization[7:].strip())
        if err is not None:
            code, expired_at = err
            extra = {"expired_at": expired_at} if expired_at is not None else {}
            raise ApiError(401, code, "the token is not valid", **extra)
        if claims.get("typ") not in ("access", "api"):
            raise ApiError(401, "token_invalid", "not an access token")
        with self.lock:
            s = self._live_session(claims["sid"])
            return {"sub": s["sub"], "email": s["email"], "sid": claims["sid"], "exp": claims["exp"]}

    def session_of(self, email, action):
        """Test control: revoke, delete (orphan) or age out every session of an account."""
        with self.lock:
            sids = [sid for sid, s in self.sessions.items() if s["email"] == email]
            for sid in sids:
                if action == "revoke":
                    self.sessions[sid]["revoked"] = True
                elif action == "delete":
                    del self.sessions[sid]
                elif action == "expire":
                    self.sessions[sid]["max_until"] = 0
                else:
                    raise ApiError(400, "invalid_request", "action is revoke, delete or expire")
            return len(sids)

    # Grants

    def password(self, email, password):
        with self.lock:
            u = self.users.get(email)
            if u is None or u["password"] is None or not secrets.compare_digest(u["password"], digest(password)):
                raise ApiError(401, "invalid_credentials", "wrong e-mail or password")
            return self._grant(u)

    def issue_code(self, challenge, email):
        if not isinstance(challenge, str) or len(challenge) != 43:
            raise ApiError(400, "invalid_request", "challenge must be an S256 PKCE challenge")
        code = opaque(24)
        with self.lock:
            self.codes[digest(code)] = {"challenge": challenge, "user": self.user(email),
                                        "expires": time.time() + min(self.config.code_ttl, 60), "used": False}
        return code

    def exchange(self, code, verifier):
        with self.lock:
            rec = self.codes.get(digest(code)) if isinstance(code, str) else None
            if rec is None:
                raise ApiError(400, "invalid_grant", "unknown code")
            used, rec["used"] = rec["used"], True  # any attempt spends the code
            if used:
                raise ApiError(400, "invalid_grant", "the code was already used")
            if time.time() >= rec["expires"]:
                raise ApiError(400, "invalid_grant", "the code expired")
            if not isinstance(verifier, str) or not secrets.compare_digest(s256(verifier), rec["challenge"]):
                raise ApiError(400, "invalid_grant", "the verifier does not match the challenge")
            return self._grant(rec["user"])

    def device_start(self, fingerprint):
        device_code = opaque()
        user_code = "".join(secrets.choice(_USER_CODE_ALPHABET) for _ in range(8))
        user_code = user_code[:4] + "-" + user_code[4:]
        with self.lock:
            self.devices[digest(device_code)] = {
                "user_code": user_code, "fingerprint": fingerprint, "status": "pending", "user": None,
                "expires": time.time() + self.config.device_ttl, "interval": self.config.device_interval,
                "last_poll": 0.0}
            self.user_codes[user_code] = digest(device_code)
        verify = self.base_url + "/device"
        return {"device_code": device_code, "user_code": user_code, "verification_uri": verify,
                "verification_uri_complete": f"{verify}?user_code={user_code}",
                "expires_in": self.config.device_ttl, "interval": self.config.device_interval}

    def device_decide(self, user_code, approve, email=None):
        with self.lock:
            key = self.user_codes.get(user_code)
            rec = self.devices.get(key) if key else None
            if rec is None or rec["status"] != "pending":
                raise ApiError(404, "not_found", "no pending device with that code")
            rec["status"] = "approved" if approve else "denied"
            rec["user"] = self.user(email) if approve else None

    def device_poll(self, device_code):
        with self.lock:
            key = digest(device_code) if isinstance(device_code, str) else None
            rec = self.devices.get(key)
            if rec is None:
                raise ApiError(400, "invalid_grant", "unknown device code")
            now = time.time()
            if now >= rec["expires"]:
                raise ApiError(400, "expired_token", "the device code expired")
            if rec["status"] == "denied":
                raise ApiError(400, "access_denied", "the user denied the request")
            if rec["status"] == "approved":
                del self.devices[key]
                self.user_codes.pop(rec["user_code"], None)
                return self._grant(rec["user"])
            too_soon = now - rec["last_poll"] < rec["interval"]
            rec["last_poll"] = now
            if too_soon:
                rec["interval"] += 5
                raise ApiError(400, "slow_down", "polling too fast", interval=rec["interval"])
            raise ApiError(400, "authorization_pending", "waiting for the user")

    def refresh_grant(self, token):
        with self.lock:
            rec = self.refresh.get(digest(token)) if isinstance(token, str) else None
            if rec is None:
                raise ApiError(400, "token_invalid", "unknown refresh token")
            if rec["used"]:
                # A spent token came back: someone holds a copy. End the whole family.
                s = self.sessions.get(rec["sid"])
                if s is not None:
                    s["revoked"] = True
                raise ApiError(400, "token_revoked", "refresh token reuse; the session was revoked")
            self._live_session(rec["sid"])
            rec["used"] = True
            return self._tokens(rec["sid"])

    def revoke(self, token):
        """RFC 7009: the answer is the same whether or not the token was known."""
        if not isinstance(token, str) or not token:
            return
        with self.lock:
            rec = self.refresh.get(digest(token))
            sid = rec["sid"] if rec else None
            if sid is None:
                claims, _ = self.signer.verify(token)
                sid = claims.get("sid") if claims else None
            if sid in self.sessions:
                self.sessions[sid]["revoked"] = True
