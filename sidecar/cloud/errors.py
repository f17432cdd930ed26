"""The service's failures as the codes the web UI knows."""
from sidecar.cloud.cloud_client import TOKEN_ERRORS, CloudError
from sidecar.cloud.http import TooLarge, Unreachable
from sidecar.errors import MethodError


def unreachable():
    return MethodError("auth.hv_unreachable", "the cloud service cannot be reached")


def to_method_error(exc, publishing=False):
    if isinstance(exc, Unreachable):
        return unreachable()
    if isinstance(exc, TooLarge):
        return MethodError("auth.hv_error", "the cloud service's answer is too large")
    assert isinstance(exc, CloudError)
    reason = exc.description or exc.code
    if exc.code in TOKEN_ERRORS:
        expired_at = exc.body.get("expired_at")
        details = {"context": {"expired_at": expired_at}} if isinstance(expired_at, int) else None
        return MethodError("auth." + exc.code, reason, details)
    if exc.code == "quota_exceeded":
        return MethodError("deploy.quota_exceeded", reason)
    if publishing and exc.code in ("digest_mismatch", "upload_refused"):
        return MethodError("deploy.s3_upload_failed", reason)
    if exc.status in (403, 404):
        return MethodError("auth.forbidden", reason)
    if publishing:
        return MethodError("deploy.hv_publish_failed", reason)
    if exc.status == 400:
        return MethodError("request.invalid", reason)
    return MethodError("auth.hv_error", reason)


def not_signed_in():
    return MethodError("auth.token_invalid", "not signed in to the cloud service")


def service_call(fn, *args):
    """fn(*args) with the service's failures as method errors."""
    try:
        return fn(*args)
    except (CloudError, Unreachable, TooLarge) as exc:
        raise to_method_error(exc) from None
