"""Access rules: bearer tokens verified offline, then deny unless an allow rule matches.

Environment: VELQUOR_JWT_PUBLIC_KEY_FILE (a PEM public key), VELQUOR_JWKS_FILE (a JWKS
document, keys chosen by "kid") or VELQUOR_JWKS_URL (the same, fetched at start and again for an
unknown "kid"), or VELQUOR_JWT_SECRET for HMAC tokens; VELQUOR_JWT_ALGORITHMS (comma-separated;
default RS256,ES256,PS256,EdDSA, or HS256 with a secret); VELQUOR_JWT_ISSUER and
VELQUOR_JWT_AUDIENCE (checked when set); VELQUOR_JWT_ROLE_CLAIM (default "role").

Without any key setting the server still runs: requests that need a token are refused with a
401 that names the settings."""
import json
import os
import sys
import threading
import time
import urllib.parse

ASYMMETRIC = ("RS256", "RS384", "RS512", "ES256", "ES384", "ES512", "PS256", "PS384", "PS512", "EdDSA")
HMAC = ("HS256", "HS384", "HS512")


class Denied(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


class ConfigError(Exception):
    pass


KEY_SETTINGS = "VELQUOR_JWT_PUBLIC_KEY_FILE, VELQUOR_JWKS_FILE, VELQUOR_JWKS_URL or VELQUOR_JWT_SECRET"
NO_KEY = ("no verification key is configured, so no token can be checked: start the server with "
          + KEY_SETTINGS)
JWKS_LIMIT = 1 << 20
JWKS_TIMEOUT = 5.0
JWKS_REFETCH_AFTER = 30.0  # an unknown key id fetches the set again at most this often


class RemoteKeys:
    """A key set fetched from VELQUOR_JWKS_URL, cached; fetched again for an unknown key id."""

    def __init__(self, jwt, url):
        if urllib.parse.urlsplit(url).scheme not in ("https", "http"):
            raise ConfigError("VELQUOR_JWKS_URL must be an https:// (or http://) address")
        self._jwt, self.url = jwt, url
        self._keys, self._fetched = {}, None
        self._lock = threading.Lock()
        self.refresh()

    def refresh(self):
        """Fetches the set; on failure the cached keys stay and the failure is logged."""
        with self._lock:
            self._fetched = time.monotonic()
            try:
                import urllib.request  # the HTTP client loads only for a remote key set

                with urllib.request.urlopen(self.url, timeout=JWKS_TIMEOUT) as r:
                    doc = r.read(JWKS_LIMIT + 1)
                if len(doc) > JWKS_LIMIT:
                    raise ValueError("the key set is larger than 1 MiB")
                found = self._jwt.PyJWKSet.from_json(doc.decode("utf-8"))
                self._keys = {k.key_id: k.key for k in found.keys if k.key_id is not None}
            except (OSError, ValueError, self._jwt.PyJWKSetError) as exc:
                print(f"velquor: cannot fetch the key set at {self.url}: {exc}", file=sys.stderr, flush=True)

    def get(self, kid):
        """The key of `kid`, or None. An unknown id fetches the set again on a thread of its own,
        since requests are checked on the server's event loop: the request that named it is
        refused, and one sent after the fetch finds the key."""
        key = self._keys.get(kid)
        if key is None and time.monotonic() - self._fetched >= JWKS_REFETCH_AFTER and not self._lock.locked():
            self._fetched = time.monotonic()
            threading.Thread(target=self.refresh, name="jwks-fetch", daemon=True).start()
        return key


class Verifier:
    def __init__(self, env=os.environ):
        import jwt

        self._jwt = jwt
        self.secret = env.get("VELQUOR_JWT_SECRET") or None
        self.key = None
        self.jwks = None
        self.remote = RemoteKeys(jwt, env["VELQUOR_JWKS_URL"]) if env.get("VELQUOR_JWKS_URL") else None
        if env.get("VELQUOR_JWT_PUBLIC_KEY_FILE"):
            self.key = self._read(env["VELQUOR_JWT_PUBLIC_KEY_FILE"])
        if env.get("VELQUOR_JWKS_FILE"):
            try:
                self.jwks = jwt.PyJWKSet.from_json(self._read(env["VELQUOR_JWKS_FILE"]))
            except (jwt.PyJWKSetError, ValueError) as exc:
                raise ConfigError(f"VELQUOR_JWKS_FILE holds no usable key set: {exc}") from None
        self.configured = bool(self.secret or self.key or self.jwks or self.remote)
        asymmetric = self.key or self.jwks or self.remote
        default = "HS256" if self.secret and not asymmetric else "RS256,ES256,PS256,EdDSA"
        algs = [a.strip() for a in (env.get("VELQUOR_JWT_ALGORITHMS") or default).split(",") if a.strip()]
        for a in algs:
            if a not in ASYMMETRIC + HMAC:
                raise ConfigError(f"algorithm {a!r} is not allowed")
            if a in HMAC and not self.secret:
                raise ConfigError(f"{a} needs VELQUOR_JWT_SECRET")
        self.algorithms = algs
        self.issuer = env.get("VELQUOR_JWT_ISSUER") or None
        self.audience = env.get("VELQUOR_JWT_AUDIENCE") or None
        self.role_claim = env.get("VELQUOR_JWT_ROLE_CLAIM") or "role"

    @staticmethod
    def _read(path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError as exc:
            raise ConfigError(f"cannot read {path}: {exc.strerror}") from None

    def claims(self, token):
        jwt = self._jwt
        if not self.configured:
            raise Denied(401, "no_verification_key", NO_KEY)
        try:
            header = jwt.get_unverified_header(token)
            if "crit" in header:  # extensions the token says must be understood: this server knows none
                raise Denied(401, "invalid_token", "the token names critical extensions this server does not know")
            alg = header.get("alg")
            if alg not in self.algorithms:
                raise Denied(401, "invalid_token", "the token's algorithm is not accepted")
            if alg in HMAC:
                key = self.secret
            elif (self.jwks is not None or self.remote is not None) and header.get("kid") is not None:
                key = self._by_kid(header["kid"])
            elif self.key is not None:
                key = self.key
            else:
                raise Denied(401, "invalid_token", "the token names no known key")
            options = {"require": ["exp"] + (["iss"] if self.issuer else []) + (["aud"] if self.audience else []),
                       "verify_aud": self.audience is not None}
            return jwt.decode(token, key, algorithms=[alg], issuer=self.issuer, audience=self.audience,
                              options=options)
        except Denied:
            raise
        except jwt.ExpiredSignatureError:
            raise Denied(401, "token_expired", "the token has expired") from None
        except jwt.PyJWTError:
            raise Denied(401, "invalid_token", "the token is not valid") from None


    def _by_kid(self, kid):
        if self.jwks is not None:
            try:
                return self.jwks[kid].key
            except KeyError:
                pass
        key = self.remote.get(kid) if self.remote is not None else None
        if key is None:
            raise Denied(401, "invalid_token", "the token's key is unknown")
        return key


def _claim(claims, name):
    if name in claims:
        return claims[name]
    node = claims
    for part in name.split("."):
        if not isinstance(node, dict) or part not in node:
            return None
        node = node[part]
    return node


def _text(v):
    return v if isinstance(v, str) else json.dumps(v) if isinstance(v, (dict, list, bool)) or v is None else str(v)


class Policy:
    """The rules of the plan, evaluated per request. A missing claim makes its condition false."""

    def __init__(self, plan_access, verifier):
        self.attributes = plan_access["attributes"]
        self.rules = plan_access["rules"]
        self.verifier = verifier

    def _value(self, attr, claims, action):
        if attr == "action":
            return action
        if attr == "subject.role":
            return _claim(claims, self.verifier.role_claim)
        claim = self.attributes.get(attr[len("subject.attrs."):])
        return None if claim is None else _claim(claims, claim)

    def _holds(self, cond, claims, action):
        v = self._value(cond["attr"], claims, action)
        if v is None:
            return False
        v = _text(v)
        op, want = cond["op"], cond["value"]
        if op == "==":
            return v == want
        if op == "!=":
            return v != want
        return (v in want) == (op == "in")

    def check(self, authorization, action, table):
        """None when allowed; raises Denied otherwise. A 401 only where a token could allow."""
        rules = [r for r in self.rules if action in r["action"] and table in r["tables"]]
        if any(r["public"] for r in rules):
            return None
        if not rules:
            raise Denied(403, "forbidden", "no access rule allows this request")
        if not getattr(self.verifier, "configured", True):
            raise Denied(401, "no_verification_key", NO_KEY)
        if not authorization:
            raise Denied(401, "unauthenticated", "a bearer token is required")
        scheme, _, token = authorization.partition(" ")
        if scheme.lower() != "bearer" or not token.strip():
            raise Denied(401, "invalid_token", "use Authorization: Bearer <token>")
        claims = self.verifier.claims(token.strip())
        if any(all(self._holds(c, claims, action) for c in r["conditions"]) for r in rules):
            return None
        raise Denied(403, "forbidden", "no access rule allows this request")
