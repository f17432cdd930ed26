"""Signing keys, RS256 access tokens and the JWKS that publishes the public key."""
import base64
import hashlib
import secrets
import time

import jwt
from cryptography.hazmat.primitives.asymmetric import rsa

AUDIENCE = "api-dravin"


def _b64(n):
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def digest(text):
    """Tokens and codes are kept only as digests."""
    return hashlib.sha256(text.encode()).hexdigest()


def opaque(nbytes=32):
    return secrets.token_urlsafe(nbytes)


class Signer:
    def __init__(self, issuer):
        self.issuer = issuer
        self.kid = opaque(8)
        self._key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        self._public = self._key.public_key()

    def jwks(self):
        nums = self._public.public_numbers()
        return {"keys": [{"kty": "RSA", "use": "sig", "alg": "RS256", "kid": self.kid,
                          "n": _b64(nums.n), "e": _b64(nums.e)}]}

    def issue(self, sub, email, sid, ttl, typ="access"):
        now = int(time.time())
        claims = {"iss": self.issuer, "aud": AUDIENCE, "sub": sub, "email": email, "sid": sid,
                  "typ": typ, "iat": now, "exp": now + ttl, "jti": opaque(12)}
        return jwt.encode(claims, self._key, algorithm="RS256", headers={"kid": self.kid}), claims

    def verify(self, token):
        """The claims of a token this service signed, or (error, expired_at)."""
        try:
            return jwt.decode(token, self._public, algorithms=["RS256"], audience=AUDIENCE,
                              issuer=self.issuer), None
        except jwt.ExpiredSignatureError:
            claims = jwt.decode(token, options={"verify_signature": False})
            return None, ("token_expired", claims.get("exp"))
        except jwt.PyJWTError:
            return None, ("token_invalid", None)
