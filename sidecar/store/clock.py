"""The store's clock, in epoch milliseconds. Tests move it through `offset_ms`."""
import time

offset_ms = 0


def now_ms():
    return time.time_ns() // 1_000_000 + offset_ms
