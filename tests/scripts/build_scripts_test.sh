#!/usr/bin/env bash
# The scripts a newcomer runs, in a copy of the tree with cmake and ctest
# replaced by stand-ins that write down how they were called:
# - scripts/run-demo.sh then scripts/test.sh configure build/ with one build
#   type, so the second builds only what the first did not;
# - the sanitizer run configures a tree of its own with TARVO_ASAN and runs
#   the damaged-input and help suites there;
# - only the window tests (their label) may run a second time after a failure.
#   build_scripts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/bin"
cp -r "$source_dir/scripts" "$source_dir/demo" "$work/tree/"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/install-deps.sh"
cat > "$work/bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
echo "cmake $*" >> "$CALLS"
# A build leaves a program that writes an empty screen dump.
if [ "$1" = --build ]; then
  mkdir -p "$2/app"
  printf '#!/bin/sh\nwhile [ $# -gt 0 ]; do [ "$1" = --screen-dump ] && : > "$2"; shift; done\n' > "$2/app/wintarvo"
  chmod +x "$2/app/wintarvo"
fi
STANDIN
cat > "$work/bin/ctest" <<'STANDIN'
#!/usr/bin/env bash
echo "ctest in $(basename "$PWD"): $* " >> "$CALLS"
STANDIN
chmod +x "$work/bin/cmake" "$work/bin/ctest"
export CALLS=$work/calls PATH="$work/bin:$PATH"
unset BUILD_TYPE CMAKE_ARGS DISPLAY WAYLAND_DISPLAY TARVO_PROGRAM
bash "$work/tree/scripts/run-demo.sh" > "$work/demo.out" 2>&1 || { cat "$work/demo.out"; echo "FAIL: run-demo.sh failed"; exit 1; }
bash "$work/tree/scripts/test.sh" > "$work/test.out" 2>&1 || { cat "$work/test.out"; echo "FAIL: test.sh failed"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }
echo "--- calls"; cat "$CALLS"

# Every configure of one tree names the same build type.
declare -A type_of
while read -r line; do
  dir=$(sed -n 's/.* -B \([^ ]*\).*/\1/p' <<<"$line")
  type=$(sed -n 's/.*-DCMAKE_BUILD_TYPE=\([^ ]*\).*/\1/p' <<<"$line")
  if [ -n "${type_of[$dir]+set}" ] && [ "${type_of[$dir]}" != "$type" ]; then
    fail "$dir is configured as ${type_of[$dir]} and as $type: the second script rebuilds the whole tree"
  fi
  type_of[$dir]=$type
done < <(grep '^cmake .* -B ' "$CALLS")
[ "$(grep -c '^cmake .* -B build ' "$CALLS")" -ge 2 ] || fail "run-demo.sh and test.sh do not both build in build/"
grep '^cmake .* -B build ' "$CALLS" | grep -q TARVO_ASAN && fail "build/ is configured with the sanitizers"

# The sanitizer run: its own tree, its suites only.
asan=$(grep '^cmake .*-DTARVO_ASAN=ON' "$CALLS" || true)
[ -n "$asan" ] || fail "no tree is configured with TARVO_ASAN=ON"
asan_dir=$(sed -n 's/.* -B \([^ ]*\).*/\1/p' <<<"$asan" | head -n1)
[ -n "$asan_dir" ] && [ "$asan_dir" != build ] || fail "the sanitizer build shares build/"
grep -q "^cmake --build $asan_dir .*--target .*tarvo_tests_damaged_input_tests" "$CALLS" ||
  fail "the sanitizer build does not build the damaged-input suite"
grep -q "^cmake --build $asan_dir .*tarvo_tools_help_tests" "$CALLS" || fail "the sanitizer build does not build the help suite"
grep -q "^ctest in $asan_dir: .*tarvo_tests_damaged_input" "$CALLS" || fail "the damaged-input suite is not run with the sanitizers"
grep -q "^ctest in $asan_dir: .*tarvo_tools_help" "$CALLS" || fail "the help suite is not run with the sanitizers"

# A second run is for the window tests alone.
while read -r line; do
  grep -qF -- "-L ^tarvo_tests_window\$ " <<<"$line" || fail "a second run after a failure for more than the window tests: $line"
done < <(grep -e '--repeat' "$CALLS")
grep -e '^ctest in build: ' "$CALLS" | grep -qF -- "-LE ^tarvo_tests_window\$ " || fail "the other tests do not run on their own"

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
