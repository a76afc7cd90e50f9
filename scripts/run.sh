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

# Started beside the program, and ended with this script; a SIGINT or SIGTERM
# goes on to the program and the sensor while the program runs.
source "$root/scripts/run_steps.sh"

# Zor Calibration's Auralization tab opens the serial head tracker on its
# "COM port", 6 unless the user changes it: the simulated sensor takes port 6
# and turns the head slowly left and right (45 degrees each way, every 6 s).
if [ "$program" = "$calibration" ] && [ "${ZOR_REAL_HARDWARE:-0}" != "1" ] && [ -z "${ZOR_COM_PORT_PATH:-}" ]; then
  sensor="$build/sim/zor-sim-sensor"
  sensor_log="$build/zor-sim-sensor.log"
  if [ -x "$sensor" ] \
    && start_sensor "$sensor_log" "$sensor" --port 6 --script "1.5:0,0,30;3:0,0,-30;1.5:0,0,30" --loop; then
    echo "run: simulated serial head-tracking sensor on port 6 ($ZOR_COM_PORT_PATH; its log: $sensor_log)."
  fi
fi

# The stand-ins go into the program only.
command=("$program" "$@")
[ -z "$preload" ] || command=(env "LD_PRELOAD=$preload" "${command[@]}")
# Without a display, on an Xvfb of its own on the first free display number.
status=0
run_on_display "$build" "${ZOR_SCREENSHOT:-$root/build/screenshot.png}" "${command[@]}" || status=$?
exit "$status"
