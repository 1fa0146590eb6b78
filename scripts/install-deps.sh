#!/usr/bin/env bash
# Installs every Debian package that the build, the program and its tests need.
# Does nothing (and needs no network) when all of them are already present.
set -euo pipefail

packages=(
  # build; the Debian package (cpack runs dpkg-shlibdeps)
  build-essential cmake ninja-build pkg-config dpkg-dev
  # scripts/demo-screenshots.sh turns window dumps into PNG with it
  python3
  # libraries the program links
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libssl-dev libssh2-1-dev libcurl4-openssl-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  # the console fonts the text-mode screen fonts are made from
  console-setup-linux
  # `start FILE` opens documents with the desktop's application
  xdg-utils
  unixodbc-dev libcups2-dev
  # the PDF writer subsets fonts with HarfBuzz; its tests check files with qpdf and poppler
  libharfbuzz-dev qpdf poppler-utils
  # the PDF writer's italic faces: DejaVu's oblique ones (Liberation's come with fonts-liberation2); the signing tests make certificates with openssl
  fonts-dejavu-extra openssl
  # the printing tests run a private print server with a raw queue (no filters needed)
  cups cups-daemon cups-client
  # ODBC relations: the driver manager's tools, SQLite's driver and a private PostgreSQL server for the tests and bench
  odbcinst libsqliteodbc postgresql odbc-postgresql
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps sqlite3 lua5.4 libxml2-utils
  # the HTTPS benchmark downloads the same file with curl
  curl
  # the editor's window test reads and fills the X clipboard with it
  xclip
  # the terminal host's tests run the program in tmux (`script` for a session of its own);
  # `reset`/`tput` restore a terminal; the README's terminal picture is taken in xterm
  tmux ncurses-bin bsdutils xterm
  # help projects are compiled by chmcmd in their tests
  fp-utils
  # receipts and QR codes: libxml2's canonical XML and libqrencode (loaded on first use); the tests and the
  # demo's stand-in of the receipts service check with xmlsec1, zbarimg and Python's lxml and cryptography
  libxml2-dev libqrencode4 libqrencode-dev xmlsec1 zbar-tools python3-lxml python3-cryptography
  # dBase fixtures are written by one independent library and read back by another
  python3-dbf python3-dbfread
  # the mail tests and scripts/demo-mail.sh run a mail server on loopback
  python3-aiosmtpd
  # the FTP and SFTP tests run their own servers on loopback (ssh-keygen makes host keys; the SFTP
  # benchmark compares with the sftp command against a private sshd)
  python3-pyftpdlib python3-openssl python3-asyncssh openssh-client openssh-server openssh-sftp-server
  # exports: workbooks for `xls` are written by openpyxl, RTF is read back by unrtf, and the README's
  # picture of the HTML report is taken in headless Chromium
  python3-openpyxl unrtf chromium
  # the graphics statements' pictures and canvas dumps are checked with PIL
  python3-pil
  # serial ports are tested over socat's pseudo-terminal pairs with a pySerial peer
  socat python3-serial
  # shortcuts written as desktop entries are checked with desktop-file-validate
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
