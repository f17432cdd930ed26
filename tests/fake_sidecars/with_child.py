# Starts a child (in the sidecar's process group, as a preview server would be) that listens
# on a loopback port, reports its pid and port on standard error, announces itself and exits
# with status 1.
import subprocess
import sys

import fake

child = subprocess.Popen(
    [sys.executable, "-c",
     "import socket, time\n"
     "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
     "print(s.getsockname()[1], flush=True)\n"
     "time.sleep(600)\n"],
    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
port = int(child.stdout.readline())
fake.log(f"child {child.pid} {port}")
fake.handshake()
sys.exit(1)
