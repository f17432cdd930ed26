import argparse
import signal
import sys

from cloud_standin.server import Standin


def main():
    p = argparse.ArgumentParser(prog="python3 -m cloud_standin", description=__doc__)
    p.add_argument("--host", default="127.0.0.1", help="loopback address to bind (default 127.0.0.1)")
    p.add_argument("--port", type=int, default=8787, help="port (default 8787; 0 picks one)")
    p.add_argument("--user", action="append", default=[], metavar="EMAIL:PASSWORD",
                   help="an account that can sign in with e-mail and password (repeatable)")
    args = p.parse_args()
    if args.host not in ("127.0.0.1", "::1", "localhost"):
        p.error("the stand-in binds loopback only")
    standin = Standin(args.host, args.port)
    for spec in args.user:
        email, sep, password = spec.partition(":")
        if not sep or not email or not password:
            p.error("--user takes EMAIL:PASSWORD")
        standin.state.add_user(email, password)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"cloud stand-in on {standin.url}", flush=True)
    try:
        standin.serve_forever()
    except KeyboardInterrupt:
        pass


main()
