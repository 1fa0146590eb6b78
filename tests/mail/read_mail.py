#!/usr/bin/python3
"""Reads the messages a test's mail server kept, with Python's email package.

usage: read_mail.py FOLDER
For each NNN.eml (with NNN.json) prints "key=value" lines, the message's
attachments decoded into NNN.att.K beside it, and "--" after each message.
Line breaks inside a value are written as "\\n".
"""
import email
import email.policy
import glob
import json
import os
import sys


def put(key, value):
    print("%s=%s" % (key, str(value).replace("\r\n", "\n").replace("\n", "\\n")))


def main():
    folder = sys.argv[1]
    for eml in sorted(glob.glob(os.path.join(folder, "*.eml"))):
        base = eml[:-4]
        envelope = json.load(open(base + ".json"))
        with open(eml, "rb") as f:
            msg = email.message_from_bytes(f.read(), policy=email.policy.default)
        put("envelope_from", envelope["mail_from"])
        put("envelope_to", ",".join(envelope["rcpt_tos"]))
        put("login", envelope["login"] or "")
        for header in ("from", "to", "cc", "bcc", "subject"):
            put(header, msg[header] or "")
        put("defects", len(msg.defects))
        body = msg.get_body(preferencelist=("plain", "html"))
        put("type", body.get_content_type())
        put("charset", body.get_content_charset())
        put("body", body.get_content())
        for k, part in enumerate(msg.iter_attachments(), 1):
            data = part.get_payload(decode=True)
            with open("%s.att.%d" % (base, k), "wb") as out:
                out.write(data)
            put("attachment", "%s|%s|%d" % (part.get_filename(), part.get_content_type(), len(data)))
        print("--")


if __name__ == "__main__":
    main()
