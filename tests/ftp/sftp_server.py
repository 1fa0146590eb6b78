#!/usr/bin/python3
"""An SFTP server for the SFTP statements' tests, on loopback.

usage: sftp_server.py PORT_FILE ROOT HOST_KEY [AUTHORIZED_KEY] [--old-kex]
Serves ROOT (as "/") to the user "jan" with the password in
TARVO_TEST_FTP_PASSWORD or, when AUTHORIZED_KEY (a public key file) is
given, with that key. --old-kex accepts only a SHA-1 key exchange.
Writes the chosen port to PORT_FILE once it listens. PORT_FILE.log gets
one line per event: the client's identification, each authentication,
each WRITE's length. Fixture: opening "pomalu.txt" is never answered.
"""
import asyncio
import json
import os
import sys
import warnings

warnings.simplefilter("ignore")
import asyncssh  # noqa: E402


def record(**entry):
    with open(sys.argv[1] + ".log", "a") as log:
        log.write(json.dumps(entry) + "\n")


ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
PORT_FILE, ROOT, HOST_KEY = ARGS[0], ARGS[1], ARGS[2]
AUTHORIZED = asyncssh.read_public_key(ARGS[3]) if len(ARGS) > 3 else None
PASSWORD = os.environ["TARVO_TEST_FTP_PASSWORD"]


class Server(asyncssh.SSHServer):
    def connection_made(self, conn):
        self.conn = conn

    def begin_auth(self, username):
        record(event="version", client=self.conn.get_extra_info("client_version"))
        return True

    def password_auth_supported(self):
        return AUTHORIZED is None

    def validate_password(self, username, password):
        ok = username == "jan" and password == PASSWORD
        record(event="auth", method="password", user=username, ok=ok)
        return ok

    def public_key_auth_supported(self):
        return AUTHORIZED is not None

    def validate_public_key(self, username, key):
        ok = username == "jan" and key.public_data == AUTHORIZED.public_data
        record(event="auth", method="publickey", user=username, ok=ok)
        return ok


class Files(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=ROOT.encode())

    def open(self, path, pflags, attrs):
        if os.path.basename(path) == b"pomalu.txt":
            return asyncio.get_event_loop().create_future()  # never done
        return super().open(path, pflags, attrs)

    def write(self, file_obj, offset, data):
        record(event="write", offset=offset, length=len(data))
        return super().write(file_obj, offset, data)


async def main():
    options = {}
    if "--old-kex" in sys.argv:
        options["kex_algs"] = ["diffie-hellman-group14-sha1"]
    server = await asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[HOST_KEY],
                                          sftp_factory=Files, allow_scp=False, **options)
    port = server.sockets[0].getsockname()[1]
    with open(PORT_FILE + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(PORT_FILE + ".tmp", PORT_FILE)
    await asyncio.Event().wait()


asyncio.run(main())
