# Answers "stream_test" with three items and then an error frame; serves echo.
import fake

fake.handshake()
for frame in fake.requests():
    if frame.get("cmd") == "stream_test":
        for i in range(3):
            fake.send({"id": frame["id"], "kind": "stream", "payload": i})
        fake.send({"id": frame["id"], "kind": "stream", "error": {"code": "test.broken", "reason": "r"}})
    elif frame.get("cmd") in ("ping", "echo"):
        fake.respond(frame, frame.get("payload"))
