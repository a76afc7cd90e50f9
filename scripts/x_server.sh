#!/usr/bin/env bash
# Starts the virtual X server (Xvfb, 1920x1080x24, no TCP) that the tests, the
# benchmarks and the run command put the programs on, on the first free display
# number. Every such server is started here, so that they all behave alike.
#   x_server.sh <log file> [further Xvfb options...]
# Once the server accepts clients its display number n (for DISPLAY=":n")
# comes on standard output, as one line; all the server prints goes to the log
# file, with a line for each client that connects and disconnects. The script
# becomes the server (the caller's process id is the server's).
#
# -noreset: by default an X server resets itself whenever its last client
# disconnects, and the reset closes every connection that has not finished its
# set-up yet. A program that connects just as the last other client leaves (a
# test's xdotool or xwd, the previous program quitting, or the program's own
# display check closing before the framework opens its connection) then finds
# the display closed on it and cannot start. Such a server must never reset.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: x_server.sh <log file> [Xvfb options...]" >&2
  exit 2
fi
log=$1
shift
# The server gets standard input, its log as standard output and error, and
# the descriptor it reports its display on; every other descriptor of the
# caller is closed. A server outlives its caller at times, and one that held
# the writing end of a caller's pipe (a test runner's output, a build log)
# would keep that pipe open, and whoever reads it waiting, for as long as it
# runs.
closing=""
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  [ "$fd" -gt 3 ] && closing="$closing $fd>&-"
done
eval "exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -audit 2 \"\$@\" 3>&1 >\"\$log\" 2>&1$closing"
