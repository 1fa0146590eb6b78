#!/usr/bin/python3
"""Fixed answers for the HTTP statements' tests, on loopback.

usage: http_server.py PORT_FILE [CERT KEY]
Writes the chosen port to PORT_FILE once it listens; with CERT and KEY it
speaks TLS. Every request is appended to PORT_FILE.log (method, path,
content type, body length, the body) so the test can see what was sent.
"""
import gzip
import http.server
import json
import os
import ssl
import sys
import time

PDF = b"%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n"
XML = b"<?xml version=\"1.0\"?>\r\n<kurzy>\r\n<kurz mena=\"EUR\">25,10</kurz>\r\n</kurzy>\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        with open(sys.argv[1] + ".log", "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "type": self.headers.get("Content-Type", ""),
                                  "length": self.headers.get("Content-Length", ""),
                                  "agent": self.headers.get("User-Agent", ""),
                                  "auth": self.headers.get("Authorization", ""),
                                  "body": body.decode("latin-1")}) + "\n")

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self, body_in):
        self.record(body_in)
        p = self.path
        if p == "/plain.txt":
            self.send(200, b"cenik 2016\r\nradek 2\r\n",
                      [("Content-Type", "text/plain"), ("Last-Modified", "Tue, 05 Jan 2016 00:30:12 GMT")])
        elif p == "/secret":
            if self.headers.get("Authorization", "").startswith("Basic "):
                self.send(200, b"tajny cenik", [("Content-Type", "text/plain")])
            else:
                self.send(401, b"", [("WWW-Authenticate", 'Basic realm="cenik"')])
        elif p == "/chunked.txt":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for part in (b"prvni cast ", b"druha cast ", b"konec"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        elif p == "/gzip.txt":
            body = gzip.compress(b"zabaleny text " * 50)
            self.send(200, body, [("Content-Encoding", "gzip")])
        elif p == "/redirect":
            self.send(302, b"", [("Location", "/plain.txt")])
        elif p == "/loop":
            self.send(302, b"", [("Location", "/loop")])
        elif p == "/missing":
            self.send(404, b"nic", [("Content-Type", "text/plain")])
        elif p == "/slow":
            time.sleep(30)
            self.send(200, b"pozde")
        elif p == "/big":
            self.send(200, b"x" * 200000)
        elif p == "/doc.pdf":
            self.send(200, b"\r\n\r\nnoise" + PDF, [("Content-Type", "application/pdf")])
        elif p == "/kurzy.xml":
            self.send(200, XML, [("Content-Type", "text/xml")])
        elif p == "/echo":
            self.send(200, body_in, [("Content-Type", "text/xml")])
        elif p == "/fault":
            self.send(500, b"<fault>chyba</fault>\r\n", [("Content-Type", "text/xml")])
        else:
            self.send(404, b"")

    def do_GET(self):
        self.answer(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.answer(self.rfile.read(n))


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
