# Announces itself, closes its standard input and stays alive.
import os
import time

import fake

fake.handshake()
os.close(0)
time.sleep(600)
