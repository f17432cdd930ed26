# Writes params["before"] (raw lines) to standard output, then a handshake on port 1 padded to
# exactly params["pad_to"] bytes before its line feed (CR included) when given, announces
# itself on port 2 and serves ping and echo. Once its standard output is gone it only reads.
import fake

try:
    for line in fake.params.get("before", []):
        fake.write_line(line.encode())
    if "pad_to" in fake.params:
        head = b'{"id":"sidecar-ready","kind":"k","payload":{"pad":"'
        tail = b'","proxy_port":1}}\r'
        fake.write_line(head + b"x" * (fake.params["pad_to"] - len(head) - len(tail)) + tail)
    fake.handshake(2)
    fake.serve()
except BrokenPipeError:
    for _ in fake.requests():
        pass
