#!/usr/bin/env bash
# Runs a GUI test program on a virtual X server of its own (1920x1080x24) and
# ends the server with it. The keyboard focus belongs to one window per X
# server: GUI test programs that share a server while they run in parallel take
# it from each other, and a popup menu closes itself when its program loses
# the focus.
#   own_display.sh <program> [arguments...]
set -uo pipefail

dir="$(mktemp -d)"
mkfifo "$dir/display"
# -displayfd picks the first free display number and writes it once the
# server accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

number=""
read -r -t 60 number <"$dir/display"
if [ -z "$number" ]; then
  echo "own_display: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi

DISPLAY=":$number" "$@"
