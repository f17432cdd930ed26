"""Following a preview server's log: its last lines, then what is appended, in batches."""
import os

from sidecar.servers.child import last_lines

BATCH_SECONDS = 0.1
MAX_LINES_PER_ITEM = 1000


def _send(stream, lines):
    for i in range(0, len(lines), MAX_LINES_PER_ITEM):
        stream.send({"lines": lines[i:i + MAX_LINES_PER_ITEM]})


def follow(path, tail_lines, stream, done):
    """Sends the last `tail_lines` lines, then the new ones about every 100 ms, until `done` is
    set; what arrived until then is still sent."""
    try:
        offset = os.path.getsize(path)
    except OSError:
        offset = 0
    _send(stream, last_lines(path, tail_lines, offset))
    partial = b""
    while not stream.cancelled.is_set():  # a quiet log would never notice a cancel by sending
        finished = done.wait(BATCH_SECONDS)
        try:
            with open(path, "rb") as f:
                size = f.seek(0, os.SEEK_END)
                if size < offset:  # the log was started again
                    offset, partial = 0, b""
                f.seek(offset)
                data = f.read(size - offset)
        except OSError:
            data = b""
        offset += len(data)
        data = partial + data
        cut = data.rfind(b"\n") + 1
        if finished:
            cut = len(data)
        partial = data[cut:]
        if cut:
            _send(stream, data[:cut].decode("utf-8", "replace").splitlines())
        if finished:
            return
