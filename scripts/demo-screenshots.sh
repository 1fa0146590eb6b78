#!/usr/bin/env bash
# Takes the screenshots of the sample application in demo/ for the README:
# the program runs in its window on a private Xvfb display, xdotool works the
# menu bar and types as a user would, xwd takes each picture and
# scripts/xwd_to_png.py turns it into PNG.
#   scripts/demo-screenshots.sh [OUTPUT_DIRECTORY]   (default docs/screenshots)
# Needs Xvfb, xdotool, xwd (scripts/install-deps.sh) and python3; builds the
# program first when it is not there. Every wait is bounded.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-docs/screenshots}
program=${TARVO_PROGRAM:-$root/build/app/wintarvo}
[ -x "$program" ] || bash scripts/build.sh
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp demo/* "$work"/

# The first visible window of a process, waited for up to 20 seconds (empty when none).
window_of() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}

# A display of its own: Xvfb writes the number it took to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

(cd "$work" && exec "$program") &
program_pid=$!
id=$(window_of "$program_pid")
[ -n "$id" ] || { echo "no window appeared" >&2; exit 1; }
# the whole screen: demo/init5w asks for 30 rows of 16 pixels, under the 24-pixel menu bar
sleep 1
xdotool windowsize --sync "$id" 640 504 >/dev/null
xdotool windowfocus --sync "$id" >/dev/null

shot() {
  sleep "${2:-1}"
  xwd -silent -id "$id" -out "$work/$1.xwd"
  python3 "$root/scripts/xwd_to_png.py" "$work/$1.xwd" "$out/$1.png"
  echo "$out/$1.png"
}
# The menu bar's titles and the first three items of a drop-down list (pixels of the window).
soubor=(28 12) davka=(84 12) prehled=(140 12) zakaznici=(200 12) nastroje=(290 12) item1=34 item2=54 item3=74
click() { xdotool mousemove --window "$id" "$1" "$2" click 1 >/dev/null; sleep 0.5; }
typed() { xdotool type --delay 30 "$1"; xdotool key Return; }

# the menu bar is there after the first seconds
sleep 2
shot 1-uvodni-obrazovka
click "${soubor[@]}"; click 40 $item1                 # Soubor > Přihlásit
xdotool type --delay 30 "Novak"
shot 2-prihlaseni
xdotool key Return
typed "tajne"
click "${davka[@]}"
shot 3-nabidka-davka
click 100 $item1                                      # Dávka > Spustit dávku
shot 4-davka-bezi 12
xdotool key Return
shot 5-prehled
xdotool key Return
click "${prehled[@]}"; click 150 $item2               # Přehled > Faktury v mřížce
shot 7-mrizka 2
xdotool key Escape
sleep 0.5
click "${zakaznici[@]}"; click 210 $item1            # Zákazníci > Zákazníci v Brně
shot 8-formular-zakazniku
# A message box over the form: F8 asks "Zrušit větu?" in a box centred on the
# window; "n" answers Ne and the record stays.
xdotool key F8
shot 11-zprava-nad-formularem
xdotool key n
sleep 0.5
xdotool key Escape
sleep 1
click "${nastroje[@]}"; click 300 $item1             # Nástroje > Upravit proceduru
shot 9-editor
xdotool key Escape
sleep 1
click "${nastroje[@]}"; click 300 $item2             # Nástroje > Přehled v tiskovém preview
shot 10-tiskove-preview
xdotool key Escape
sleep 1
click "${nastroje[@]}"; click 300 $item3             # Nástroje > Graf podle měst
shot 15-graf 2
xdotool key Return
sleep 1
click "${soubor[@]}"; click 40 $item2                 # Soubor > Konec
for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
# The batch job also wrote its report as a PDF document (demo/prehled_pdf.cmd): its first page as poppler draws it.
pdftoppm -r 80 -png -f 1 -l 1 -singlefile "$work/prehled.pdf" "$out/6-prehled-pdf"
echo "$out/6-prehled-pdf.png"
# ... and as an HTML page (demo/prehled_html.cmd), as headless Chromium shows it.
bash "$root/scripts/html-screenshot.sh" "$out" "$work/prehled.htm"

# The same application in a terminal: xterm on the same display runs the
# program without a display, so the program shows itself in the terminal;
# F10 opens the menu bar and Down the items of its first title.
mkdir "$work/terminal"
cp demo/* "$work/terminal"/
(cd "$work/terminal" && exec xterm -geometry 100x30 -fa 'DejaVu Sans Mono' -fs 10 -bg black -fg grey \
   -T wintarvo-terminal -e env -u DISPLAY TERM=xterm-256color "$program") &
program_pid=$!
id=$(window_of "$program_pid")
[ -n "$id" ] || { echo "no xterm window appeared" >&2; exit 1; }
sleep 2
xdotool windowfocus --sync "$id" >/dev/null
xdotool key F10 Down
shot 13-terminal
kill "$program_pid" 2>/dev/null || true
# The toolbar: the program without an application waits at "TI:" under its
# toolbar; the pointer rests on the help button until its tooltip shows.
toolbar_work=$(mktemp -d)
(cd "$toolbar_work" && exec "$program") &
program_pid=$!
id=$(window_of "$program_pid")
[ -n "$id" ] || { echo "no window appeared" >&2; exit 1; }
sleep 1
xdotool windowfocus --sync "$id" >/dev/null
xdotool mousemove --window "$id" 65 12 >/dev/null   # the help button, after the product button
shot 12-nastrojova-lista 2
typed "bye"
for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
rm -rf "$toolbar_work"
