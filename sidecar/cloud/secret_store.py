"""Where the session's tokens live: the desktop's Secret Service when a session bus offers
one, else a 0600 file inside a 0700 folder of the data folder, replaced atomically."""
import json
import os

from sidecar.log import log
from sidecar.paths import data_dir

_ATTRS = {"application": "velquor-apidravin", "kind": "cloud-session"}


class FileStore:
    name = "file"

    def __init__(self, folder=None):
        self.folder = folder or os.path.join(data_dir(), "secrets")
        self.path = os.path.join(self.folder, "cloud-session.json")

    def load(self):
        try:
            with open(self.path, "rb") as f:
                return json.loads(f.read())
        except FileNotFoundError:
            return None
        except (OSError, ValueError) as exc:
            log(f"cloud session file unreadable ({type(exc).__name__}); treated as signed out")
            return None

    def save(self, value):
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        os.chmod(self.folder, 0o700)
        tmp = self.path + f".{os.getpid()}.tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
        try:
            os.fchmod(fd, 0o600)
            os.write(fd, json.dumps(value).encode())
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(tmp, self.path)

    def delete(self):
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class SecretServiceStore:
    name = "secret-service"

    def __init__(self, collection):
        self._collection = collection

    def _items(self):
        return list(self._collection.search_items(_ATTRS))

    def load(self):
        for item in self._items():
            try:
                return json.loads(item.get_secret())
            except ValueError:
                return None
        return None

    def save(self, value):
        self._collection.create_item("Velquor API Dravin cloud session", _ATTRS,
                                     json.dumps(value).encode(), replace=True)

    def delete(self):
        for item in self._items():
            item.delete()


def open_store():
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        try:
            import secretstorage

            conn = secretstorage.dbus_init()
            if secretstorage.check_service_availability(conn):
                collection = secretstorage.get_default_collection(conn)
                if not collection.is_locked():
                    return SecretServiceStore(collection)
        except Exception as exc:  # no service, no bus, locked keyring: the file serves
            log(f"secret service not usable ({type(exc).__name__}); keeping the session in a file")
    return FileStore()
