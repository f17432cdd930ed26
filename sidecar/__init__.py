"""The sidecar worker process: newline-delimited JSON frames on stdin/stdout."""
