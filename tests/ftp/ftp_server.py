#!/usr/bin/python3
"""An FTP server for the FTP statements' tests, on loopback.

usage: ftp_server.py PORT_FILE ROOT [CERT KEY] [--no-mlsd]
Serves ROOT to the user "jan" (password in TARVO_TEST_FTP_PASSWORD) and,
read-only, to "anonymous". With CERT and KEY it offers explicit TLS
("AUTH TLS"); --no-mlsd leaves out the machine listing. Writes the chosen port to PORT_FILE once it listens; each
login is appended to PORT_FILE.log (user, whether TLS was on).
Fixtures: RETR of "pomalu.txt" is never answered; MKD "odpoj" is answered
and the connection then dropped, as a server ends an idle one; the first
STOR of "jednou.txt" is refused with 421 and the connection dropped.
"""
import json
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def record(**entry):
    with open(sys.argv[1] + ".log", "a") as log:
        log.write(json.dumps(entry) + "\n")


def handler_class(base):
    refused_once = set()

    class Handler(base):
        def on_login(self, username):
            record(user=username, tls=bool(getattr(self, "_ssl_established", False)))

        def ftp_RETR(self, file):
            if os.path.basename(file) == "pomalu.txt":
                return  # never answered
            return base.ftp_RETR(self, file)

        def ftp_STOR(self, file, mode="w"):
            if os.path.basename(file) == "jednou.txt" and file not in refused_once:
                refused_once.add(file)
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            return base.ftp_STOR(self, file, mode)

        def ftp_MKD(self, path):
            if os.path.basename(path) == "odpoj":
                self.respond('257 "odpoj" created.')
                self.close_when_done()
                return
            return base.ftp_MKD(self, path)

    return Handler


class DataHandler(TLS_DTPHandler):
    # A client may start the data connection's TLS handshake as soon as it
    # connects, before the transfer command; pyftpdlib 1.5.7 would not read it.
    def readable(self):
        return self._ssl_accepting or super().readable()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    port_file, root = args[0], args[1]
    authorizer = DummyAuthorizer()
    authorizer.add_user("jan", os.environ["TARVO_TEST_FTP_PASSWORD"], root, perm="elradfmwMT")
    authorizer.add_anonymous(root)
    if len(args) > 3:
        handler = handler_class(TLS_FTPHandler)
        handler.certfile, handler.keyfile = args[2], args[3]
        handler.dtp_handler = DataHandler
    else:
        handler = handler_class(FTPHandler)
    if "--no-mlsd" in sys.argv:
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k != "MLSD"}
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
