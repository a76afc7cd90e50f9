#!/usr/bin/env bash
# Runs a GUI test program on a virtual X server of its own (1920x1080x24) and
# ends the server with it. The keyboard focus belongs to one window per X
# server: GUI test programs that share a server while they run in parallel take
# it from each other, and a popup menu closes itself when its program loses
# the focus. The program gets an empty home folder of its own as well: test
# programs running in parallel would otherwise read and write each other's
# preferences files.
#   own_display.sh <program> [arguments...]
#
# However the run ends, the program (with every process of its process group),
# the server and the temporary folder end with it: when the program exits, when
# this script gets a signal, and when this script and every process under it
# are killed outright (ctest's time-out stops the whole process tree it started
# and SIGKILLs it, so nothing under this script could clean up). A supervisor
# outside that tree therefore starts the server and the program and cleans up.
# It watches this script through a pipe that only this script holds open and
# that the kernel closes however the script ends.
set -uo pipefail
x_server="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/x_server.sh"

# ---- The supervisor: own_display.sh --supervise <folder> <report fd> <program> [arguments...]
# Its standard input is the pipe from the script. Once everything is cleaned
# up it writes the program's exit status to the report descriptor.
supervise() {
  local dir=$1 report=$2
  shift 2
  local parent xvfb="" program=""
  exec {parent}<&0 </dev/null

  # True once the script has gone: its pipe is at its end (it never writes);
  # false when nothing came within $1 seconds (not 0).
  script_gone() {
    read -r -t "$1" -u "$parent" _
    [ $? -le 128 ]
  }

  # True while a process of the program's group has not ended.
  group_running() {
    local p stat
    for p in $(pgrep -g "$program"); do
      stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
      stat=${stat##*) }
      [ "${stat%% *}" != Z ] && return 0
    done
    return 1
  }

  finish() {
    trap '' TERM INT HUP PIPE
    # The program's process group: the program and whatever it started. Asked
    # to end first, so that an X server of a test's own removes its files; what
    # has not ended within 2 s is killed.
    if [ -n "$program" ]; then
      kill -TERM -- "-$program" 2>/dev/null
      local i
      for ((i = 0; i < 20; ++i)); do
        group_running || break
        sleep 0.1
      done
      kill -KILL -- "-$program" 2>/dev/null
      wait "$program" 2>/dev/null
    fi
    # Ended by SIGTERM the server removes its lock and socket files; one that
    # does not end within 10 s is killed.
    if [ -n "$xvfb" ]; then
      kill -TERM "$xvfb" 2>/dev/null
      local i
      for ((i = 0; i < 100; ++i)); do
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
      done
      kill -KILL "$xvfb" 2>/dev/null
      wait "$xvfb" 2>/dev/null
    fi
    # A failed run comes with what its X server printed.
    if [ "$1" -ne 0 ] && [ -s "$dir/xvfb.log" ]; then
      echo "own_display: the X server's log:" >&2
      cat "$dir/xvfb.log" >&2
    fi
    rm -rf "$dir"
    echo "$1" >&"$report"
    exit 0
  }
  trap 'finish 143' TERM
  trap 'finish 130' INT
  trap 'finish 129' HUP

  mkfifo "$dir/display"
  # The server takes the first free display number and writes it once it
  # accepts clients.
  bash "$x_server" "$dir/xvfb.log" >"$dir/display" \
    {report}>&- {parent}<&- &
  xvfb=$!

  local number=""
  read -r -t 60 number <"$dir/display"
  if [ -z "$number" ]; then
    echo "own_display: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    finish 1
  fi
  if script_gone 0.01; then
    finish 1
  fi

  # In a session of its own, so that its process group can be ended whole and
  # a signal meant for the script's group does not reach it past the script.
  mkdir "$dir/home"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" DISPLAY=":$number" setsid "$@" {report}>&- {parent}<&- &
  program=$!

  # Until the program ends, or the script: the pipe's end shows at once, the
  # program's end within 50 ms.
  while kill -0 "$program" 2>/dev/null; do
    if script_gone 0.05; then
      finish 1 # nobody reads the status
    fi
  done
  wait "$program"
  # Whatever the program left running in its group goes with it.
  finish $?
}

if [ "${1-}" = "--supervise" ]; then
  shift
  supervise "$@"
fi

# ---- The script -------------------------------------------------------------
dir="$(mktemp -d)"
mkfifo "$dir/status"
# Opened for reading and writing first, so that neither open waits; the
# supervisor inherits the writing end and is then the only writer, so the
# reading end sees the end of the file should the supervisor vanish.
exec {report}<>"$dir/status" {status_in}<"$dir/status"
# Through setsid -f the supervisor's parent exits at once: the supervisor is
# then no descendant of this script.
exec {alive}> >(exec setsid -f bash "${BASH_SOURCE[0]}" --supervise "$dir" "$report" "$@" {status_in}<&-)
exec {report}>&-

signal=0
stopping() {
  if [ "$signal" -eq 0 ]; then
    exec {alive}>&- # the supervisor ends the program and cleans up
  fi
  signal=$1
}
trap 'stopping 143' TERM
trap 'stopping 130' INT
trap 'stopping 129' HUP

# The status is read in a child: this script waits for it with `wait`, which a
# trapped signal interrupts (a `read` would go on after the trap).
(
  exec {alive}>&-
  status=""
  read -r status <&"$status_in"
  exit "${status:-1}"
) &
reader=$!
wait "$reader"
status=$?
if [ "$signal" -ne 0 ]; then
  wait "$reader" # until the supervisor has cleaned up
  status=$signal
fi
rm -rf "$dir" # already gone unless the supervisor itself was killed
exit "$status"
