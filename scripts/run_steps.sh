# The run command's steps once the program is built, for `source` (by
# scripts/run.sh, and by its test with stand-ins for the program, the sensor
# and the X server): start the simulated head-tracking sensor, start an X
# server when there is no display, and run the program until it ends.
#
# Everything started here ends with the shell that sources this (its EXIT
# trap, set here). A SIGINT or SIGTERM before the program runs ends the shell
# at once; while the program runs it goes on to the program and the sensor,
# and once the program has ended the shell ends with 128 + the signal's number.

steps_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The X server's start script, and how long to wait for the display it reports.
x_server="$steps_dir/x_server.sh"
x_server_seconds=60

# What was started in the background, ended by end_started.
program_pid=""
sensor_pid=""
xvfb_pid=""
# INT or TERM once such a signal has been passed on to the program.
passed_on=""

end_started() {
  local pid
  for pid in "$program_pid" "$sensor_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  # The sensor removes its link to the pseudo-terminal when it ends.
  [ -n "$sensor_pid" ] && wait "$sensor_pid" 2>/dev/null || true
}
trap end_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the command given in the background with SIGINT's default action, as
# a command in the foreground has it: a script's background command starts
# with SIGINT ignored, and one that sets no handler of its own (a shell script
# cannot) would keep ignoring it. Its process id goes into `started`.
start_in_background() {
  (
    trap - INT
    exec "$@"
  ) &
  started=$!
}

# Starts the sensor (the command given) with its output in the log file $1,
# and points ZOR_COM_PORT_PATH at it once its first line names the pattern (10 s
# at most); without that line it ends the sensor, says so and fails.
start_sensor() {
  local log=$1 pattern=""
  shift
  start_in_background "$@" >"$log" 2>&1
  sensor_pid=$started
  for _ in $(seq 100); do
    pattern="$(sed -n 's/^ZOR_COM_PORT_PATH=//p' "$log" 2>/dev/null | head -n 1)"
    [ -n "$pattern" ] || ! kill -0 "$sensor_pid" 2>/dev/null && break
    sleep 0.1
  done
  if [ -z "$pattern" ]; then
    echo "run: the simulated serial head-tracking sensor did not start (see $log); going on without it." >&2
    kill "$sensor_pid" 2>/dev/null || true
    sensor_pid=""
    return 1
  fi
  export ZOR_COM_PORT_PATH="$pattern"
}

# Starts an X server on the first free display, its log in folder $1, and
# waits (x_server_seconds at most) for the display number it reports: sets
# display_number, and xvfb_log to the log, then named xvfb-<display number>.log
# (each run's own: a later server on the same display replaces it). Otherwise
# says why, naming the log, and fails.
start_x_server() {
  local folder=$1 fifo_dir
  display_number=""
  xvfb_log="$(mktemp "$folder/xvfb-XXXXXX.log")" || return 1
  fifo_dir="$(mktemp -d)" || return 1
  mkfifo "$fifo_dir/display"
  bash "$x_server" "$xvfb_log" >"$fifo_dir/display" &
  xvfb_pid=$!
  read -r -t "$x_server_seconds" display_number <"$fifo_dir/display" || true
  rm -rf "$fifo_dir"
  if [ -z "$display_number" ]; then
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "run: Xvfb did not report its display within $x_server_seconds s (its log: $xvfb_log)." >&2
    else
      echo "run: Xvfb did not start (its log: $xvfb_log)." >&2
    fi
    return 1
  fi
  mv -f "$xvfb_log" "$folder/xvfb-$display_number.log"
  xvfb_log="$folder/xvfb-$display_number.log"
}

pass_on() {
  passed_on=$1
  local pid
  for pid in "$program_pid" "$sensor_pid"; do
    [ -n "$pid" ] && kill -s "$1" "$pid" 2>/dev/null || true
  done
}

# Starts the program (the command given) in the background; from now on
# SIGINT and SIGTERM go on to it.
start_program() {
  start_in_background "$@"
  program_pid=$started
  trap 'pass_on INT' INT
  trap 'pass_on TERM' TERM
}

# Waits for the program to end; its exit status, or 128 + the number of the
# signal passed on to it.
wait_program() {
  local status
  while :; do
    wait "$program_pid" && status=0 || status=$?
    # A signal passed on ends the wait while the program may still run.
    if [ "$status" -le 128 ] || ! kill -0 "$program_pid" 2>/dev/null; then
      break
    fi
  done
  program_pid=""
  if [ -n "$passed_on" ]; then
    return $((128 + $(kill -l "$passed_on")))
  fi
  return "$status"
}

# Runs the program (the command given) until it ends, and returns as
# wait_program does. Without a display it starts an X server first (its log in
# folder $1) and, after ZOR_SCREENSHOT_DELAY seconds (5), writes a screenshot
# of the screen to the file $2 and says how to take another.
run_on_display() {
  local folder=$1 screenshot=$2
  shift 2
  if [ -n "${DISPLAY:-}" ]; then
    start_program "$@"
    wait_program
    return
  fi
  start_x_server "$folder" || return 1
  export DISPLAY=":$display_number"
  echo "run: no display found; started Xvfb on $DISPLAY (its log: $xvfb_log)."
  start_program "$@"
  # A signal passed on ends the wait at once.
  sleep "${ZOR_SCREENSHOT_DELAY:-5}" &
  local sleeper=$!
  wait "$sleeper" || true
  kill "$sleeper" 2>/dev/null || true
  if [ -z "$passed_on" ] && kill -0 "$program_pid" 2>/dev/null; then
    if command -v xwd >/dev/null && command -v convert >/dev/null \
      && xwd -root -display "$DISPLAY" | convert xwd:- "$screenshot" 2>/dev/null; then
      echo "run: screenshot of the window: $screenshot"
    fi
    echo "run: take another with: xwd -root -display $DISPLAY | convert xwd:- screenshot.png"
    echo "run: or watch it live with: x11vnc -display $DISPLAY (apt-get install x11vnc; Ctrl+C here ends the program)"
  fi
  wait_program
}
