#!/usr/bin/env bash
# Runs the tests that put windows on an X server (every test program of the GUI
# folders, the whole-program runs among them) round after round, at the test
# command's parallelism and beside two busy loops that keep two cores loaded,
# to find what fails only sometimes or only under load. Not part of the test
# command: run it after `bash scripts/test.sh` has built build/test.
#   stress_gui.sh [rounds] [ctest regular expression]
# Defaults: 10 rounds; the tests of the folders gui, widgets, ui, configuration
# and calibration. Each round's output is kept in build/stress/round-<n>.log;
# at the end it prints every failure, and any X server or program that a round
# left running.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZOR_TEST_BUILD_DIR:-$root/build/test}"
rounds=${1:-10}
pattern=${2:-'^(gui|widgets|ui|configuration|calibration)/'}
out="$root/build/stress"

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress_gui: $build is not built (bash scripts/test.sh builds it)." >&2
  exit 2
fi
mkdir -p "$out"
rm -f "$out"/round-*.log

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp}"
# Everything the rounds start carries this in its environment, so that what
# outlives them can be found.
tmp="$(mktemp -d)"
export TMPDIR="$tmp"
home="$tmp/home"
mkdir "$home"

busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  busy=()
}
trap 'stop_busy; rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done

# The processes that carry this run's TMPDIR and are not this script's own
# (its own are in its process group, under it).
own_group=$(ps -o pgid= -p $$ | tr -d ' ')
leftovers() {
  local p pid group parent
  for p in $(grep -lzxF "TMPDIR=$tmp" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${p#/proc/}
    pid=${pid%/environ}
    read -r group parent <<<"$(ps -o pgid=,ppid= -p "$pid" 2>/dev/null)"
    [ -n "$group" ] || continue
    [ "$group" = "$own_group" ] && [ "$parent" != 1 ] && continue
    ps -o pid=,args= -p "$pid" 2>/dev/null
  done
}

parallel=$(($(nproc) + 2))
failed_rounds=0
declare -A failures=()
started=$SECONDS
for ((r = 1; r <= rounds; ++r)); do
  log="$out/round-$r.log"
  begun=$SECONDS
  (cd "$build" && HOME="$home" ctest --output-on-failure --parallel "$parallel" --timeout 900 -R "$pattern") >"$log" 2>&1
  status=$?
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log")
  if [ "$status" -ne 0 ]; then
    failed_rounds=$((failed_rounds + 1))
    for t in $failed; do
      failures[$t]=$((${failures[$t]:-0} + 1))
    done
  fi
  echo "stress_gui: round $r of $rounds: $(sed -n 's/^\([0-9]*% tests passed.*\)$/\1/p' "$log") ($((SECONDS - begun)) s)${failed:+; failed: $(echo $failed)}"
  sleep 1
  left=$(leftovers)
  if [ -n "$left" ]; then
    echo "stress_gui: round $r left running:"$'\n'"$left"
  fi
done

echo "stress_gui: $rounds rounds of '$pattern' at --parallel $parallel beside two busy loops in $((SECONDS - started)) s:" \
  "$failed_rounds round(s) with failures"
for t in "${!failures[@]}"; do
  echo "  $t failed in ${failures[$t]} round(s)"
done
echo "stress_gui: the rounds' output is in $out"
[ "$failed_rounds" -eq 0 ]
