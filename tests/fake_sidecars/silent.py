# Announces itself and then never answers anything.
import fake

fake.log("silent sidecar up")
fake.handshake()
for _ in fake.requests():
    pass
