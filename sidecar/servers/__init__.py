"""Preview servers: generated bundles run as child processes on loopback, with their logs,
code hashes and the inputs they were started with."""
