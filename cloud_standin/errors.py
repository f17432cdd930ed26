class ApiError(Exception):
    """An error answer: status, the contract's error code, a description and extra members."""

    def __init__(self, status, code, description, **extra):
        super().__init__(code)
        self.status = status
        self.body = {"error": code, "error_description": description, **extra}
