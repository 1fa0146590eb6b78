#!/usr/bin/env bash
# The demo's report by mail: starts a mail server on loopback that keeps what
# it receives (scripts/smtp_sink.py, aiosmtpd), runs demo/posta.cmd headless
# (it runs the batch job first when there is no report yet, then sends
# prehled.lst and prehled.pdf with `.direct_mail`), stops the server and
# prints what arrived, read by Python's email package as a mail reader would.
# TARVO_PROGRAM names a program already built (nothing is built then).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
program=${TARVO_PROGRAM:-}
if [ -z "$program" ]; then
  bash scripts/build.sh wintarvo >/dev/null
  program=$root/build/app/wintarvo
fi
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -f "$root/demo/posta.srv"
  rm -rf "$work"
}
trap cleanup EXIT
/usr/bin/python3 scripts/smtp_sink.py "$work/port" "$work/in" &
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "demo-mail: the mail server did not start" >&2; exit 1; }
port=$(cat "$work/port")
echo "--- mail server listening on 127.0.0.1:$port ---"
printf '127.0.0.1:%s\n' "$port" > demo/posta.srv
printf '"bye" CR\n' > "$work/keys"
status=0
(cd demo && "$program" --headless --keys "$work/keys" --screen-dump "$work/screen.txt" posta) || status=$?
echo "--- screen at the end of the run ---"
awk 'NF { last = NR } { row[NR] = $0 } END { for (i = 1; i <= last; i++) print row[i] }' "$work/screen.txt"
echo "--- what arrived ---"
/usr/bin/python3 - "$work/in" <<'PY'
import email, email.policy, glob, json, os, sys
found = sorted(glob.glob(os.path.join(sys.argv[1], "*.eml")))
if not found:
    print("(nothing)")
for eml in found:
    envelope = json.load(open(eml[:-4] + ".json"))
    msg = email.message_from_bytes(open(eml, "rb").read(), policy=email.policy.default)
    print("Envelope: from %s to %s" % (envelope["mail_from"], ", ".join(envelope["rcpt_tos"])))
    for header in ("From", "To", "Cc", "Subject", "Date"):
        if msg[header]:
            print("%s: %s" % (header, msg[header]))
    print()
    print(msg.get_body(preferencelist=("plain", "html")).get_content().rstrip())
    print()
    for part in msg.iter_attachments():
        data = part.get_payload(decode=True)
        print("Attachment %s (%s, %d bytes, begins %r)" % (part.get_filename(), part.get_content_type(), len(data), data[:8]))
PY
exit "$status"
