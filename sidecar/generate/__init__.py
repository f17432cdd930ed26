"""API generation: read and check the inputs -> plan -> one emitter per API kind -> write and
zip. Only `pipeline` does I/O, at its two ends; `bundle` documents the run contract of a
generated bundle."""
