# Announces itself, tells on standard error which requests reached it, and never answers.
import fake

fake.handshake()
for frame in fake.requests():
    fake.log("got " + str(frame.get("cmd")))
