#!/usr/bin/env bash
# The program installed as Linux software, never from the build tree:
# - `cmake --install BUILD --prefix P` puts the program in P/bin, its window
#   module in P/lib/wintarvo, the screen fonts and the sample application in
#   P/share/wintarvo; run from another directory with a display (a private
#   Xvfb), it opens its window with that module and the system's bitmap font,
#   and a message file put in P/share/wintarvo gives the texts of its errors;
# - the Debian package CPack makes depends on run-time libraries (the linked
#   ones, the ones loaded on first use), never on a -dev package; unpacked
#   into a scratch root (dpkg-deb -x), its program runs the sample's batch job
#   headless in a copy of the installed sample, and the report it prints and
#   the PDF it writes (read back with pdftotext) are there.
#   installed_program_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# --- cmake --install
cmake --install "$build" --prefix "$work/prefix" > "$work/install.out" 2>&1 || { cat "$work/install.out"; fail "cmake --install failed"; exit 1; }
check_layout() {  # ROOT
  for file in bin/wintarvo lib/wintarvo/libtarvo_window.so share/wintarvo/vga16.fnt share/wintarvo/ega14.fnt \
              share/wintarvo/demo/login.cmd share/wintarvo/demo/davka.cmd share/wintarvo/demo/demo.keys; do
    [ -f "$1/$file" ] || fail "$1/$file is not installed"
  done
  [ "$(ls "$1/bin")" = wintarvo ] || fail "more than the program in $1/bin: $(ls "$1/bin" | tr '\n' ' ')"
}
check_layout "$work/prefix"

# --- the window from the installed places, the program started from elsewhere
mkdir -p "$work/app"
printf '"hotovo"\nbye\n' > "$work/app/t.cmd"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ -s "$work/display" ]; then
  status=0
  (cd "$work/app" && DISPLAY=":$(head -n1 "$work/display")" timeout 60 "$work/prefix/bin/wintarvo" --screen-dump screen.txt t) \
    > "$work/window.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the installed program with a window ended with $status: $(cat "$work/window.out")"
  grep -q "no window" "$work/window.out" && fail "the installed program found no window module: $(cat "$work/window.out")"
  grep -q "chybí" "$work/app/screen.txt" && fail "the installed program found no screen font: $(grep chybí "$work/app/screen.txt")"
  grep -q "hotovo" "$work/app/screen.txt" || fail "the procedure did not run in the window: $(cat "$work/app/screen.txt")"
else
  fail "Xvfb did not start"
fi

# --- a message file installed with the program: the errors of a run elsewhere take their texts from it
mkdir -p "$work/texts" "$work/elsewhere"
printf '"bye" CR\n' > "$work/bye.keys"
for i in $(seq 1 400); do echo "Text $i z instalace"; done > "$work/texts/chb.txt"
printf 'trtxt chb.txt\nbye\n' > "$work/texts/t.cmd"
(cd "$work/texts" && timeout 60 "$work/prefix/bin/wintarvo" --headless --keys "$work/bye.keys" t) > /dev/null 2>&1 || true
if [ -f "$work/texts/chb." ]; then
  cp "$work/texts/chb." "$work/prefix/share/wintarvo/chb."
  printf '.nesmysl\nbye\n' > "$work/elsewhere/t.cmd"
  (cd "$work/elsewhere" && timeout 60 "$work/prefix/bin/wintarvo" --headless --keys "$work/bye.keys" --screen-dump screen.txt t) \
    > /dev/null 2>&1 || true
  grep -q "z instalace" "$work/elsewhere/screen.txt" ||
    fail "the error's text is not the installed message file's: $(cat "$work/elsewhere/screen.txt")"
else
  fail "trtxt wrote no message file"
fi

# --- the Debian package
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") > "$work/cpack.out" 2>&1 ||
  { cat "$work/cpack.out"; fail "cpack failed"; exit 1; }
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -Eq '(^|[ ,])[a-z0-9.+]*-dev([ ,(]|$)' <<<"$depends" && fail "the package depends on a -dev package"
arch=$(dpkg --print-architecture)
for soname in libcups.so.2 libcrypto.so.3 libpng16.so.16 libfontconfig.so.1 libSDL2-2.0.so.0 libz.so.1; do
  holder=$(dpkg -S "*/$soname" 2>/dev/null | sed -n "s/^\([^:]*\):$arch: .*\/$soname\$/\1/p" | head -n1)
  if [ -z "$holder" ]; then echo "note: no package of this machine holds $soname"; continue; fi
  grep -Eq "(^|[ ,])$holder([ ,(]|$)" <<<"$depends" || fail "the package does not depend on $holder ($soname)"
done
dpkg-deb -x "$deb" "$work/root"
check_layout "$work/root/usr"

# The batch job from the unpacked files, in a copy of the installed sample.
mkdir -p "$work/job"
cp "$work/root/usr/share/wintarvo/demo/"* "$work/job/"
status=0
(cd "$work/job" && timeout 300 "$work/root/usr/bin/wintarvo" --headless --keys "$work/bye.keys" --screen-dump "$work/job.txt" davka) \
  > "$work/job.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the batch job ended with $status: $(cat "$work/job.out")"
grep -q "Celkem" "$work/job.txt" || fail "the report is not on the screen: $(cat "$work/job.txt")"
if [ -f "$work/job/prehled.pdf" ]; then
  pdftotext "$work/job/prehled.pdf" - | grep -q "Celkem" || fail "the PDF does not hold the report"
else
  fail "the batch job wrote no prehled.pdf"
fi
[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
