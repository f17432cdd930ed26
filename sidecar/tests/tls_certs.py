"""A certificate authority of the tests' own, with a server certificate for loopback and a
client certificate, written as PEM files into a folder."""
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def _name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def _cert(subject, key, issuer, issuer_key, ca=False, usage=None, sans=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder().subject_name(_name(subject)).issuer_name(_name(issuer))
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if usage:
        builder = builder.add_extension(x509.ExtendedKeyUsage([usage]), critical=False)
    if sans:
        builder = builder.add_extension(x509.SubjectAlternativeName(list(sans)), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


class TestPki:
    """ca.pem, server.pem/server.key (for 127.0.0.1 and localhost) and client.pem/client.key,
    all signed by the same CA; other.pem is a CA that signed none of them."""

    def __init__(self, folder):
        self.folder = folder
        ca_key = ec.generate_private_key(ec.SECP256R1())
        ca = _cert("tester test CA", ca_key, "tester test CA", ca_key, ca=True)
        other_key = ec.generate_private_key(ec.SECP256R1())
        other = _cert("another CA", other_key, "another CA", other_key, ca=True)
        server_key = ec.generate_private_key(ec.SECP256R1())
        server = _cert("localhost", server_key, "tester test CA", ca_key, usage=ExtendedKeyUsageOID.SERVER_AUTH,
                       sans=(x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))))
        client_key = ec.generate_private_key(ec.SECP256R1())
        client = _cert("tester client", client_key, "tester test CA", ca_key, usage=ExtendedKeyUsageOID.CLIENT_AUTH)
        self.files = {}
        for name, obj in [("ca.pem", ca), ("other.pem", other), ("server.pem", server), ("client.pem", client)]:
            self._write(name, obj.public_bytes(serialization.Encoding.PEM))
        for name, key in [("server.key", server_key), ("client.key", client_key)]:
            self._write(name, key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                serialization.NoEncryption()))

    def _write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        self.files[name] = path

    def path(self, name):
        return self.files[name]

    def read(self, name):
        with open(self.files[name], "rb") as f:
            return f.read()
