#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts one of the programs:
#   bash scripts/run.sh [calibration|configuration] [program arguments...]
# Without a name it starts Zor Calibration. ZOR_PROGRAM=configuration does the
# same as the name. The simulated Zor device and sound card with its room
# stand in for the hardware (ZOR_REAL_HARDWARE=1 uses the real ones); they are
# preloaded into the program only. For Zor Calibration it also starts the
# simulated serial head-tracking sensor on the port the program opens by
# default (unless ZOR_COM_PORT_PATH is set already). CMAKE_BUILD_PARALLEL_LEVEL
# limits the build's parallel jobs (default: all cores). Without a display it
# starts Xvfb on a free display and prints where a screenshot of the window is
# written. Everything it starts ends with it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

choice="${ZOR_PROGRAM:-}"
case "${1:-}" in
  calibration|configuration) choice="$1"; shift ;;
esac
case "$choice" in
  ""|calibration|configuration) ;;
  *) echo "run: unknown program '$choice' (calibration or configuration)" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOR_BUILD_TESTS=OFF
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

calibration="$build/calibration/ZorCalibration"
configuration="$build/configuration/ZorConfiguration"
case "$choice" in
  ""|calibration) program="$calibration" ;;
  configuration) program="$configuration" ;;
esac
if [ ! -x "$program" ]; then
  echo "run: $program was not built." >&2
  exit 1
fi

# Stand in for the device and the sound card unless real hardware is asked for.
# Only the program gets the stand-ins, never the X server.
preload=""
if [ "${ZOR_REAL_HARDWARE:-0}" != "1" ]; then
  for lib in "$build/sim/libzor_sim_hid.so" "$build/sim/libzor_sim_audio.so"; do
    [ -f "$lib" ] && preload="$preload:$lib"
  done
  preload="${preload#:}${LD_PRELOAD:+:$LD_PRELOAD}"
  export ZOR_SIM_STATE="${ZOR_SIM_STATE:-$HOME/.zor-sim-device.state}"
  echo "run: using the simulated Zor device and room (state in $ZOR_SIM_STATE)."
fi

# What this script starts in the background, ended when it exits.
program_pid=""
sensor_pid=""
xvfb_pid=""
cleanup() {
  local pid
  for pid in "$program_pid" "$sensor_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  # The sensor removes its link to the pseudo-terminal when it ends.
  [ -n "$sensor_pid" ] && wait "$sensor_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Zor Calibration's Auralization tab opens the serial head tracker on its
# "COM port", 6 unless the user changes it: the simulated sensor takes port 6
# and turns the head slowly left and right (45 degrees each way, every 6 s).
if [ "$program" = "$calibration" ] && [ "${ZOR_REAL_HARDWARE:-0}" != "1" ] && [ -z "${ZOR_COM_PORT_PATH:-}" ]; then
  sensor="$build/sim/zor-sim-sensor"
  sensor_log="$build/zor-sim-sensor.log"
  if [ -x "$sensor" ]; then
    "$sensor" --port 6 --script "1.5:0,0,30;3:0,0,-30;1.5:0,0,30" --loop >"$sensor_log" 2>&1 &
    sensor_pid=$!
    # Its first line names the pattern for ZOR_COM_PORT_PATH once the link exists.
    pattern=""
    for _ in $(seq 100); do
      pattern="$(sed -n 's/^ZOR_COM_PORT_PATH=//p' "$sensor_log" 2>/dev/null | head -n 1)"
      [ -n "$pattern" ] || ! kill -0 "$sensor_pid" 2>/dev/null && break
      sleep 0.1
    done
    if [ -n "$pattern" ]; then
      export ZOR_COM_PORT_PATH="$pattern"
      echo "run: simulated serial head-tracking sensor on port 6 ($ZOR_COM_PORT_PATH; its log: $sensor_log)."
    else
      echo "run: the simulated serial head-tracking sensor did not start (see $sensor_log); going on without it." >&2
      kill "$sensor_pid" 2>/dev/null || true
      sensor_pid=""
    fi
  fi
fi

run_program() {
  if [ -n "$preload" ]; then
    LD_PRELOAD="$preload" "$program" "$@"
  else
    "$program" "$@"
  fi
}

if [ -n "${DISPLAY:-}" ]; then
  status=0
  run_program "$@" || status=$?
  exit "$status"
fi

# No display: an Xvfb of our own on the first free display number it finds.
fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
xvfb_log="$build/xvfb.log"
bash "$root/scripts/x_server.sh" "$xvfb_log" >"$fifo_dir/display" &
xvfb_pid=$!
read -r number <"$fifo_dir/display" || true
rm -rf "$fifo_dir"
if [ -z "$number" ]; then
  echo "run: Xvfb did not start (its log: $xvfb_log)." >&2
  exit 1
fi
export DISPLAY=":$number"
echo "run: no display found; started Xvfb on $DISPLAY (its log: $xvfb_log)."

run_program "$@" &
program_pid=$!
screenshot="${ZOR_SCREENSHOT:-$root/build/screenshot.png}"
sleep "${ZOR_SCREENSHOT_DELAY:-5}"
if kill -0 "$program_pid" 2>/dev/null; then
  if command -v xwd >/dev/null && command -v convert >/dev/null \
     && xwd -root -display "$DISPLAY" | convert xwd:- "$screenshot" 2>/dev/null; then
    echo "run: screenshot of the window: $screenshot"
  fi
  echo "run: take another with: xwd -root -display $DISPLAY | convert xwd:- screenshot.png"
  echo "run: or watch it live with: x11vnc -display $DISPLAY (apt-get install x11vnc; Ctrl+C here ends the program)"
fi
wait "$program_pid"
