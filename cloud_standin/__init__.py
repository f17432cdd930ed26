"""A stand-in of the cloud console service, for tests and for trying the cloud features locally.

It implements the HTTP contract of docs/cloud-contract.md on loopback, keeps everything in
memory and adds a test-control surface under /_control. Run it with
`/usr/bin/python3 -m cloud_standin --port 8787`.
"""
