"""Remembered answers of a pure function over the few keys a server sees again and again."""


class Memo(dict):
    """key -> make(key), made once per key; past `cap` keys, answers are made but not kept,
    so that a client sending ever new keys cannot grow it."""

    __slots__ = ("make", "cap")

    def __init__(self, make, cap):
        super().__init__()
        self.make, self.cap = make, cap

    def __missing__(self, key):
        value = self.make(key)
        if len(self) < self.cap:
            self[key] = value
        return value
