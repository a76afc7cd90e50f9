#!/usr/bin/env bash
# What an idle program costs the machine: starts Zor Calibration or Zor
# Configuration on an X server of its own (Xvfb) with the simulated unit and
# sound card attached, leaves it on its first page with nothing playing, lets
# it settle, then counts over a span of seconds the context switches of all
# its threads (voluntary and not) and the processor time it used, and prints
# switches per second and the share of one core.
#
#   bash bench/idle_load.sh [calibration|configuration] [seconds=60] [settle=20]
#
# ZOR_BENCH_BUILD names the build folder (default build/release: a Release
# build, as `bash scripts/run.sh` makes it). ZOR_BENCH_SENSOR=1 also starts the
# simulated serial head-tracking sensor for Zor Calibration, as run.sh does.
# ZOR_BENCH_SCREENSHOT=<file.png> saves the screen at the start of the count
# (needs xwd and convert), to check that the program sits on its first page.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZOR_BENCH_BUILD:-$root/build/release}"
choice="${1:-calibration}"
seconds="${2:-60}"
settle="${3:-20}"
case "$choice" in
  calibration) program="$build/calibration/ZorCalibration" ;;
  configuration) program="$build/configuration/ZorConfiguration" ;;
  *) echo "idle_load: unknown program '$choice' (calibration or configuration)" >&2; exit 2 ;;
esac
for f in "$program" "$build/sim/libzor_sim_hid.so" "$build/sim/libzor_sim_audio.so"; do
  if [ ! -e "$f" ]; then
    echo "idle_load: $f was not built (bash scripts/run.sh builds $root/build/release)." >&2
    exit 1
  fi
done
command -v Xvfb >/dev/null || { echo "idle_load: Xvfb is missing." >&2; exit 1; }

work="$(mktemp -d)"
program_pid=""
sensor_pid=""
xvfb_pid=""
cleanup() {
  local pid
  for pid in "$program_pid" "$sensor_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "$program_pid" "$sensor_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$work/display"
bash "$root/scripts/x_server.sh" "$work/xvfb.log" >"$work/display" &
xvfb_pid=$!
read -r number <"$work/display" || true
[ -n "$number" ] || { echo "idle_load: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

# A home of its own: no preferences of an earlier run.
mkdir -p "$work/home"
export HOME="$work/home"

if [ "$choice" = calibration ] && [ "${ZOR_BENCH_SENSOR:-0}" = 1 ] && [ -x "$build/sim/zor-sim-sensor" ]; then
  "$build/sim/zor-sim-sensor" --port 6 --script "1.5:0,0,30;3:0,0,-30;1.5:0,0,30" --loop >"$work/sensor.log" 2>&1 &
  sensor_pid=$!
  for _ in $(seq 100); do
    pattern="$(sed -n 's/^ZOR_COM_PORT_PATH=//p' "$work/sensor.log" 2>/dev/null | head -n 1)"
    [ -n "$pattern" ] && { export ZOR_COM_PORT_PATH="$pattern"; break; }
    sleep 0.1
  done
fi

ZOR_SIM_STATE="$work/sim.state" ZOR_SIM_UNPLUGGED=0 \
  LD_PRELOAD="$build/sim/libzor_sim_hid.so:$build/sim/libzor_sim_audio.so" \
  "$program" >"$work/program.log" 2>&1 &
program_pid=$!

sleep "$settle"
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "idle_load: the program ended during the settling time; its output:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
if [ -n "${ZOR_BENCH_SCREENSHOT:-}" ] && command -v xwd >/dev/null && command -v convert >/dev/null; then
  xwd -root -display "$DISPLAY" | convert xwd:- "$ZOR_BENCH_SCREENSHOT" 2>/dev/null || true
fi

# One line per thread: tid, name, context switches, processor time (ns).
threads() {
  local t name switches run
  for t in /proc/"$program_pid"/task/*; do
    name="$(cat "$t/comm" 2>/dev/null)" || continue
    switches="$(awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$t/status" 2>/dev/null)" || continue
    run="$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0)"
    printf '%s\t%s\t%s\t%s\n' "${t##*/}" "${name// /_}" "$switches" "$run"
  done
}
# utime + stime of the whole process (all threads, ended ones too), in clock ticks.
ticks() { awk '{ print $14 + $15 }' /proc/"$program_pid"/stat; }

threads >"$work/before"
ticks_before="$(ticks)"
start_ns="$(date +%s%N)"
sleep "$seconds"
threads >"$work/after"
ticks_after="$(ticks)"
end_ns="$(date +%s%N)"
kill -0 "$program_pid" 2>/dev/null || { echo "idle_load: the program ended during the count." >&2; exit 1; }

hz="$(getconf CLK_TCK)"
awk -v span_ns="$((end_ns - start_ns))" -v ticks="$((ticks_after - ticks_before))" -v hz="$hz" \
    -v name="$choice" '
  FNR == NR { sw0[$1] = $3; run0[$1] = $4; next }
  {
    # A thread started during the count counts from zero.
    d = $3 - sw0[$1]; r = $4 - run0[$1]
    total += d; runs += r
    rows[++n] = sprintf("  %-24s %8.1f switches/s %7.3f %% of a core", $2 " (" $1 ")", d / (span_ns / 1e9), 100 * r / span_ns)
  }
  END {
    s = span_ns / 1e9
    printf "%s idle over %.1f s: %.1f context switches/s (all threads), %.3f %% of a core (utime+stime), %.3f %% (scheduler run time)\n", \
      name, s, total / s, 100 * ticks / hz / s, 100 * runs / span_ns
    print "per thread:"
    for (i = 1; i <= n; ++i) print rows[i]
  }' "$work/before" "$work/after"
