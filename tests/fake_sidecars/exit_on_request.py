# Writes params["lines"] numbered lines (CRLF-ended) to standard error, announces itself, and
# exits with status 1 when the first request arrives.
import sys

import fake

for i in range(1, fake.params.get("lines", 0) + 1):
    fake.err.write(b"line %d\r\n" % i)
fake.err.flush()
fake.handshake()
for _ in fake.requests():
    sys.exit(1)
