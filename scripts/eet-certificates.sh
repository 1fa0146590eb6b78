#!/usr/bin/env bash
# Throwaway certificates for the receipts stand-in, its tests and its demo,
# made with openssl in DIRECTORY (valid 30 days):
#   koren.pem          the root the service's signer and the TLS server chain to
#   poplatnik.p12      the taxpayer's certificate and key, PKCS#12 with the old
#                      RC2-40 certificate bag (password: the second argument, "eet" if not given)
#   poplatnik.cert.pem the taxpayer's certificate alone
#   sluzba.pem/.key    the service's signing certificate and key
#   server.pem/.key    the TLS server's certificate for 127.0.0.1 and localhost
#   cizi_koren.pem     a root that vouches for none of them
# usage: eet-certificates.sh DIRECTORY [P12PASSWORD]
set -euo pipefail
dir=$1
password=${2:-eet}
mkdir -p "$dir"
cd "$dir"
work=$(mktemp -d .certs.XXXXXX)
trap 'rm -rf "$work"' EXIT
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }; }

quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/koren.key" -out koren.pem -days 30 \
  -subj "/C=CZ/CN=Zkusebni koren EET"
issue() {  # NAME SUBJECT [EXTENSIONS]
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "$2"
  printf '%s\n' "${3:-basicConstraints=CA:FALSE}" >"$work/$1.ext"
  quiet openssl x509 -req -in "$work/$1.csr" -CA koren.pem -CAkey "$work/koren.key" -CAcreateserial \
    -CAserial "$work/serial" -days 30 -sha256 -extfile "$work/$1.ext" -out "$work/$1.pem"
}
issue poplatnik "/C=CZ/CN=CZ00000019"
issue sluzba "/C=CZ/CN=Zkusebni sluzba EET"
issue server "/CN=127.0.0.1" "subjectAltName=IP:127.0.0.1,DNS:localhost"
quiet openssl pkcs12 -export -legacy -inkey "$work/poplatnik.key" -in "$work/poplatnik.pem" -certfile koren.pem \
  -name CZ00000019 -passout "pass:$password" -out poplatnik.p12
cp "$work/poplatnik.pem" poplatnik.cert.pem
cp "$work/sluzba.pem" sluzba.pem
cp "$work/server.pem" server.pem
(umask 077 && cp "$work/sluzba.key" sluzba.key && cp "$work/server.key" server.key)
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/cizi.key" -out cizi_koren.pem -days 30 \
  -subj "/C=CZ/CN=Cizi koren"
