"""The runtime library of generated bundles, copied into each bundle as generated/velquor_runtime.
It imports nothing from the sidecar and only relative modules of its own."""
VERSION = "1.0.0"
