#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts one of the programs:
#   bash scripts/run.sh [calibration|configuration] [program arguments...]
# Without a name it starts Zor Calibration (Zor Configuration while Zor
# Calibration is not built yet). ZOR_PROGRAM=configuration does the same as the
# name. When no Zor device and sound card are attached, the simulated ones stand
# in for them (ZOR_REAL_HARDWARE=1 uses the real ones).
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
cmake --build "$build" --parallel "$(nproc)"

calibration="$build/calibration/ZorCalibration"
configuration="$build/configuration/ZorConfiguration"
program=""
case "$choice" in
  calibration) program="$calibration" ;;
  configuration) program="$configuration" ;;
  "")
    if [ -x "$calibration" ]; then
      program="$calibration"
    elif [ -x "$configuration" ]; then
      program="$configuration"
      echo "run: Zor Calibration is not built yet; starting Zor Configuration instead."
    fi
    ;;
esac
if [ -z "$program" ] || [ ! -x "$program" ]; then
  echo "run: ${program:-no program} is not built yet; the libraries and stand-ins built."
  echo "run: run scripts/test.sh to exercise them."
  exit 0
fi

# Stand in for the device and the sound card unless real hardware is asked for.
if [ "${ZOR_REAL_HARDWARE:-0}" != "1" ]; then
  preload=""
  for lib in "$build/sim/libzor_sim_hid.so" "$build/sim/libzor_sim_audio.so"; do
    [ -f "$lib" ] && preload="$preload:$lib"
  done
  export LD_PRELOAD="${preload#:}${LD_PRELOAD:+:$LD_PRELOAD}"
  export ZOR_SIM_STATE="${ZOR_SIM_STATE:-$HOME/.zor-sim-device.state}"
  echo "run: using the simulated Zor device and room (state in $ZOR_SIM_STATE)."
fi

if [ -z "${DISPLAY:-}" ]; then
  display=":99"
  Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  sleep 1
  echo "run: no display found; started Xvfb on $display."
  echo "run: look at it with: xwd -root -display $display | convert xwd:- screenshot.png (or x11vnc -display $display)"
fi

"$program" "$@"
