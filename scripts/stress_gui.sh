#!/usr/bin/env bash
# Runs the tests that put windows on an X server (every test program of the GUI
# folders, the whole-program runs among them) round after round, at the test
# command's parallelism and beside two busy loops that keep two cores loaded,
# to find what fails only sometimes or only under load. Not part of the test
# command: run it after `bash scripts/test.sh` has built build/test.
#   stress_gui.sh [rounds] [ctest regular expression]
# Defaults: 10 rounds; the tests of the folders gui, widgets, ui, configuration
# and calibration. Each round's output is kept in build/stress/round-<n>.log;
# after each round it prints any process the round left running, and at the
# end every failure.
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
tmp="$(mktemp -d)"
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

# Everything a round starts carries the round's own TMPDIR in its
# environment, and nothing else does: the processes that carry it once the
# round is over are what it left running, whatever their parent (process 1,
# a user's service manager or a container's init that took them in, or
# another process left running).
leftovers() {
  local p pid
  for p in $(grep -lzxF "TMPDIR=$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${p#/proc/}
    pid=${pid%/environ}
    ps -o pid=,args= -p "$pid" 2>/dev/null
  done
}

parallel=$(($(nproc) + 2))
failed_rounds=0
empty_rounds=0
declare -A failures=()
started=$SECONDS
for ((r = 1; r <= rounds; ++r)); do
  log="$out/round-$r.log"
  round_tmp="$tmp/round-$r"
  mkdir "$round_tmp"
  begun=$SECONDS
  (cd "$build" && HOME="$home" TMPDIR="$round_tmp" ctest --no-tests=error --output-on-failure --parallel "$parallel" \
    --timeout 900 -R "$pattern") >"$log" 2>&1
  status=$?
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log")
  # A round that ran no test fails, named as such.
  none=""
  if grep -q 'No tests were found' "$log"; then
    none="ctest found no tests"
    empty_rounds=$((empty_rounds + 1))
  fi
  if [ "$status" -ne 0 ]; then
    failed_rounds=$((failed_rounds + 1))
    for t in $failed; do
      failures[$t]=$((${failures[$t]:-0} + 1))
    done
  fi
  echo "stress_gui: round $r of $rounds: $(sed -n 's/^\([0-9]*% tests passed.*\)$/\1/p' "$log") ($((SECONDS - begun)) s)${failed:+; failed: $(echo $failed)}${none:+; $none}"
  sleep 1
  left=$(leftovers "$round_tmp")
  if [ -n "$left" ]; then
    echo "stress_gui: round $r left running:"$'\n'"$left"
  fi
done

echo "stress_gui: $rounds rounds of '$pattern' at --parallel $parallel beside two busy loops in $((SECONDS - started)) s:" \
  "$failed_rounds round(s) with failures"
for t in "${!failures[@]}"; do
  echo "  $t failed in ${failures[$t]} round(s)"
done
[ "$empty_rounds" -eq 0 ] || echo "  ctest found no tests in $empty_rounds round(s)"
echo "stress_gui: the rounds' output is in $out"
[ "$failed_rounds" -eq 0 ]
