#!/usr/bin/env bash
# Registers one sample receipt with a local stand-in for the receipts
# service: throwaway certificates are made with openssl, the stand-in
# (scripts/eet-standin.py) answers over HTTPS on loopback as the playground
# does, and the procedure demo/eet.cmd runs headless: it turns the
# taxpayer's PKCS#12 into a PEM key, computes PKP and BKP, signs the SOAP
# message, sends it, verifies the signed answer and shows the FIK.
# The passwords are the user's stored secrets (`.secret`), made for this run.
# usage: scripts/demo-eet.sh   (TARVO_PROGRAM names another build of the program)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${TARVO_PROGRAM:-$root/build/app/wintarvo}
[ -x "$program" ] || { echo "demo-eet: build the program first (bash scripts/build.sh wintarvo)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-eet.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap 'status=$?; cleanup; exit $status' EXIT

bash "$root/scripts/eet-certificates.sh" "$work" eet
(umask 077 && mkdir -p "$work/secrets" && printf '%s' eet >"$work/secrets/eet_p12" &&
  openssl rand -hex 16 | tr -d '\n' >"$work/secrets/eet_pem")
/usr/bin/python3 "$root/scripts/eet-standin.py" "$work/port" "$work/server.pem" "$work/server.key" \
  "$work/sluzba.pem" "$work/sluzba.key" &
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "demo-eet: the stand-in did not start" >&2; exit 1; }
printf '127.0.0.1:%s\r\n' "$(cat "$work/port")" >"$work/eet.adr"
cp "$root/demo/eet.cmd" "$work/"
printf '"bye" CR\n' >"$work/run.keys"
(cd "$work" && env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
  TARVO_CA_FILE="$work/koren.pem" TARVO_SECRETS_DIR="$work/secrets" \
  "$program" --headless --keys run.keys --screen-dump screen.txt eet) || true
# The screen as the run left it, without its empty rows.
grep -v '^ *$' "$work/screen.txt" | sed 's/ *$//'
