"""Errors that a method answers with: a dotted code, a short reason, optional details."""


class MethodError(Exception):
    def __init__(self, code, reason=None, details=None):
        super().__init__(code if reason is None else f"{code}: {reason}")
        self.code = code
        self.reason = reason
        self.details = details

    def to_json(self):
        err = {"code": self.code}
        if self.reason is not None:
            err["reason"] = self.reason
        if self.details is not None:
            err["details"] = self.details
        return err


def invalid_params(reason):
    return MethodError("sidecar.invalid_params", reason)


def params_object(params):
    """The params of a method that takes an object."""
    if not isinstance(params, dict):
        raise invalid_params("params must be an object")
    return params
