#!/usr/bin/env bash
# The run command's steps after its build (scripts/run_steps.sh, taken as
# scripts/run.sh takes them), with stand-ins for the program and the sensor:
# - a SIGTERM or SIGINT to the run command goes on to the program and the
#   sensor, with a display set and with an X server of the run's own (the
#   signal coming while the run waits to take its screenshot); the run
#   command waits for the program to end, ends with 128 + the signal's number
#   and leaves nothing running;
# - runs at once each keep the log of their own X server;
# - an X server that never reports its display is given up after the
#   time-out, with a message that names its log, and ended.
#   test_run_steps.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"
export STEPS WORK=$work
STEPS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/run_steps.sh"

# The end of scripts/run.sh, with the stand-ins. Each case has a folder of
# its own ($CASE), with the case's TMPDIR in it.
cat >"$work/run" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
source "$STEPS"
[ -z "${STAND_IN_X_SERVER:-}" ] || x_server=$STAND_IN_X_SERVER
x_server_seconds=${X_SERVER_SECONDS:-60}
start_sensor "$CASE/sensor.log" "$WORK/sensor"
status=0
run_on_display "$CASE" "$CASE/screenshot.png" "$WORK/program" || status=$?
exit "$status"
EOF

# Each stand-in writes the first signal it got into $CASE/<name>.got, half a
# second after it came (so that a run command that does not wait for the
# program has ended by then), and ends.
cat >"$work/stand_in" <<'EOF'
ended() {
  trap '' INT TERM
  sleep 0.5
  echo "$1" >"$CASE/$name.got"
  kill "$sleeper"
  exit 0
}
trap 'ended INT' INT
trap 'ended TERM' TERM
sleep 1000 &
sleeper=$!
EOF
# The sensor names its pattern, as the simulated sensor does.
cat >"$work/sensor" <<'EOF'
#!/usr/bin/env bash
name=sensor
source "$WORK/stand_in"
echo "ZOR_COM_PORT_PATH=$CASE/port%d"
wait "$sleeper"
EOF
# The program records its process id, its ZOR_COM_PORT_PATH and its display;
# on a display of the run's own, also the process id of a client it
# connected (the X server's log names each client's).
cat >"$work/program" <<'EOF'
#!/usr/bin/env bash
name=program
source "$WORK/stand_in"
client=none
if [ "$DISPLAY" != :set ]; then
  xdotool getmouselocation >/dev/null 2>&1 &
  client=$!
  wait "$client"
fi
echo "$$ $ZOR_COM_PORT_PATH $DISPLAY $client" >"$CASE/program.part"
mv "$CASE/program.part" "$CASE/program"
wait "$sleeper"
EOF
chmod +x "$work/run" "$work/sensor" "$work/program"

# Starts case $1: the run command with folder $CASE (made here) and its
# environment edited as env's arguments after $1 say; its process id in `run`. With job control, so
# that it does not start with SIGINT ignored.
start_run() {
  CASE="$work/$1"
  shift
  mkdir -p "$CASE/tmp"
  set -m
  env "$@" CASE="$CASE" TMPDIR="$CASE/tmp" bash "$work/run" >"$CASE/out" 2>&1 &
  run=$!
  set +m
}

# Waits for the run command $2 of case $1 to end (30 s at most); its status,
# or fails the case and kills it.
end_of_run() {
  local end=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$end" ]; do
    running "$2" || break
    sleep 0.1
  done
  if running "$2"; then
    fail "$1: the run command did not end within 30 s:"$'\n'"$(cat "$work/$1/out")"
    kill -KILL "$2"
  fi
  # (Without the shell's report of a killed job.)
  { wait "$2"; } 2>/dev/null
}

# Expects nothing of case $1 to be left running (within 30 s), and ends what is.
expect_nothing_left() {
  local left="" end=$((SECONDS + 30)) pid
  while :; do
    left=$(carrying_tmpdir "$work/$1/tmp")
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.1
  done
  for pid in $left; do
    fail "$1 left running: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null
  done
}

# ---- A signal with a display set, and with an X server of the run's own: all
# four at once, so that two runs start an X server at the same time. ----------
cases=(set-TERM set-INT own-TERM own-INT)
declare -A runs=()
for c in "${cases[@]}"; do
  if [ "${c%-*}" = set ]; then
    start_run "$c" DISPLAY=:set
  else
    # The signal comes while the run waits to take its screenshot.
    start_run "$c" -u DISPLAY ZOR_SCREENSHOT_DELAY=1000
  fi
  runs[$c]=$run
done
for c in "${cases[@]}"; do
  signal=${c#*-}
  dir="$work/$c"
  end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    [ -f "$dir/program" ] && break
    running "${runs[$c]}" || break
    sleep 0.1
  done
  if [ ! -f "$dir/program" ]; then
    fail "$c: the program did not start:"$'\n'"$(cat "$dir/out")"
    kill -KILL "${runs[$c]}"
    wait "${runs[$c]}"
    expect_nothing_left "$c"
    continue
  fi
  read -r program pattern display client <"$dir/program"
  [ "$pattern" = "$dir/port%d" ] || fail "$c: the program got ZOR_COM_PORT_PATH=$pattern"
  kill -"$signal" "${runs[$c]}"
  end_of_run "$c" "${runs[$c]}"
  status=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || fail "$c: the run command ended with $status, not $expected:"$'\n'"$(cat "$dir/out")"
  for name in program sensor; do
    got=$(cat "$dir/$name.got" 2>/dev/null)
    [ "$got" = "$signal" ] || fail "$c: the $name got '${got:-nothing}' before the run command ended, not $signal"
  done
  if [ "${c%-*}" = own ]; then
    # The log of its own X server, named by the display, with its client.
    number=${display#:}
    log="$dir/xvfb-$number.log"
    logs=$(cd "$dir" && ls xvfb-*.log 2>/dev/null | tr '\n' ' ')
    [ "$logs" = "xvfb-$number.log " ] || fail "$c: on display $display, with the X server logs: ${logs:-none}"
    grep -q "client [0-9]* connected .* pid=$client )" "$log" 2>/dev/null \
      || fail "$c: the log $log does not name the program's client $client:"$'\n'"$(cat "$log" 2>/dev/null)"
    grep -qF "(its log: $log)" "$dir/out" || fail "$c: the run command did not name its log $log:"$'\n'"$(cat "$dir/out")"
  fi
  expect_nothing_left "$c"
done

# ---- An X server that never reports its display. ----------------------------
cat >"$work/silent_server" <<'EOF'
#!/usr/bin/env bash
echo "the server does not start" >"$1"
exec sleep 1000
EOF
chmod +x "$work/silent_server"
start_run silent -u DISPLAY STAND_IN_X_SERVER="$work/silent_server" X_SERVER_SECONDS=1
end_of_run silent "$run"
status=$?
dir="$work/silent"
[ "$status" -eq 1 ] || fail "silent server: the run command ended with $status, not 1:"$'\n'"$(cat "$dir/out")"
log=$(sed -n 's/^run: Xvfb did not report its display within 1 s (its log: \(.*\))\.$/\1/p' "$dir/out")
if [ -z "$log" ]; then
  fail "silent server: no message of the time-out naming the log:"$'\n'"$(cat "$dir/out")"
elif [ "$(cat "$log" 2>/dev/null)" != "the server does not start" ]; then
  fail "silent server: the message names $log, not the server's log"
fi
[ ! -e "$dir/program" ] || fail "silent server: the program ran"
expect_nothing_left silent

finish_cases "the run command's steps passed every signal on, kept each log its own and gave up on a silent X server"
