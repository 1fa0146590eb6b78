#!/usr/bin/python3
"""A mail server on loopback that keeps what it receives (aiosmtpd).

usage: smtp_sink.py PORT_FILE OUTPUT_DIR [plain|starttls|smtps [CERT KEY [USER]]]
(CERT and KEY "-" for plain with a USER)

Listens on 127.0.0.1 at a free port and writes the port to PORT_FILE once it
listens. With starttls or smtps it speaks TLS with CERT and KEY; with USER
it requires AUTH as that user, with the password taken from the environment
variable SMTP_SINK_PASSWORD (so it shows in no process list). Each message is
saved as OUTPUT_DIR/NNN.eml (the bytes received) with NNN.json beside it
(envelope sender, recipients, the user who logged in), both written whole
before they appear.
"""
import asyncio
import warnings
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_whole(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        login = session.auth_data.decode() if isinstance(session.auth_data, bytes) else session.auth_data
        write_whole(base + ".json", json.dumps({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": login,
        }).encode())
        write_whole(base + ".eml", envelope.original_content or envelope.content)
        return "250 Message accepted for delivery"


def main():
    warnings.simplefilter("ignore")
    port_file, folder = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else "plain"
    cert, key = (sys.argv[4], sys.argv[5]) if len(sys.argv) > 5 else (None, None)
    user = sys.argv[6] if len(sys.argv) > 6 else None
    password = os.environ.get("SMTP_SINK_PASSWORD", "")
    os.makedirs(folder, exist_ok=True)
    context = None
    if mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    options = {"hostname": "localhost", "data_size_limit": 64 << 20}
    if mode == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if user:
        options.update(authenticator=authenticator, auth_required=True, auth_require_tls=(mode == "starttls"))
    handler = Keeper(folder)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, loop=loop, **options), host="127.0.0.1", port=0,
        ssl=context if mode == "smtps" else None))
    write_whole(port_file, str(server.sockets[0].getsockname()[1]).encode())
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
