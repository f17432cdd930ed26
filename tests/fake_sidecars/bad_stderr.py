# Writes bytes that are not UTF-8 to standard error, then exits with status 1.
import sys

import fake

fake.err.write(b"bad \xff byte\nsplit \xe2\x82\nafter\n")
fake.err.flush()
sys.exit(1)
