#!/usr/bin/env bash
# own_display.sh leaves nothing behind, however the GUI test program it runs
# ends: no process of the program, no X server, no supervisor and no temporary
# folder. The program gets an empty home folder of its own, inside that
# temporary folder. The program here is a script that starts a child of its own, then
# exits or sleeps until it is ended.
#   test_own_display.sh <ctest command>
set -uo pipefail

own_display="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/own_display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"
ctest_command=${1:-ctest}

# Records its processes in the file $STATE, then exits with $1, or sleeps
# without one. Its parent is the supervisor; the X server is its sibling.
cat >"$work/program" <<'EOF'
#!/usr/bin/env bash
display=${DISPLAY#:}
sleep 1000 </dev/null >/dev/null 2>&1 &
child=$!
{
  echo "program $$"
  echo "child $child"
  echo "supervisor $PPID"
  echo "xvfb $(pgrep -P "$PPID" -x Xvfb)"
  echo "display $display"
  echo "socket $(stat -c '%i %z' "/tmp/.X11-unix/X$display")"
  echo "home $HOME $XDG_CONFIG_HOME $(ls -A "$HOME" | wc -l)"
} >"$STATE.part"
mkdir -p "$XDG_CONFIG_HOME" && echo written >"$XDG_CONFIG_HOME/settings"
mv "$STATE.part" "$STATE"
echo "the program runs"
if [ $# -gt 0 ]; then
  exit "$1"
fi
wait
EOF
chmod +x "$work/program"

# What a run with temporary folder $1 and state file $2 left behind, one line
# each: the recorded processes that still run, the server's socket, files in
# the temporary folder; with a third argument also any other process that
# inherited the run's TMPDIR (a slower look through every process).
left_behind() {
  local tmp=$1 state=$2 name pid p display socket
  if [ -f "$state" ]; then
    for name in program child supervisor xvfb; do
      pid=$(sed -n "s/^$name //p" "$state")
      if [ -n "$pid" ] && running "$pid"; then
        echo "$name, process $pid"
      fi
    done
    display=$(sed -n 's/^display //p' "$state")
    # The socket file by its inode and change time: once the server has gone,
    # another server can take the same display at once, and the file system
    # can give its new socket the freed inode number.
    socket=$(sed -n 's/^socket //p' "$state")
    if [ -n "$socket" ] && [ "$(stat -c '%i %z' "/tmp/.X11-unix/X$display" 2>/dev/null)" = "$socket" ]; then
      echo "the X server's socket /tmp/.X11-unix/X$display"
    fi
  fi
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "in the temporary folder: $(ls -A "$tmp" | tr '\n' ' ')"
  fi
  if [ $# -gt 2 ]; then
    for pid in $(carrying_tmpdir "$tmp"); do
      echo "process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
  fi
}

# Waits until the run left nothing behind (60 s at most: a hang guard; the
# cleanup after a SIGKILL runs after the script has gone), then reports what
# is left.
expect_nothing_left() {
  local what=$1 tmp=$2 state=$3 left
  local end=$((SECONDS + 60))
  while :; do
    left=$(left_behind "$tmp" "$state")
    if [ -z "$left" ]; then
      left=$(left_behind "$tmp" "$state" all)
      [ -z "$left" ] && return 0
    fi
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.1
  done
  fail "$what left behind:"$'\n'"$left"
  # Ended here, so that a failing run leaves nothing either.
  local pid
  for pid in $(sed -n 's/^\(program\|child\|supervisor\|xvfb\) //p' "$state" 2>/dev/null) \
    $(carrying_tmpdir "$tmp"); do
    running "$pid" && kill -TERM "$pid"
  done
}

# Waits (60 s at most) for the program to have recorded its processes.
wait_for_program() {
  local state=$1 end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    [ -f "$state" ] && return 0
    sleep 0.1
  done
  return 1
}

# The run's temporary folder and state file, fresh for each case.
start_case() {
  tmp="$work/tmp-$1"
  state="$work/state-$1"
  mkdir "$tmp"
}

# ---- The program exits: the script returns its status. --------------------
for code in 0 3; do
  start_case "exit-$code"
  TMPDIR=$tmp STATE=$state bash "$own_display" "$work/program" "$code" >/dev/null
  status=$?
  [ "$status" -eq "$code" ] || fail "program exiting with $code: the script returned $status"
  [ -f "$state" ] || fail "program exiting with $code: it did not run"
  read -r home config entries <<<"$(sed -n 's/^home //p' "$state")"
  case $home in
  "$tmp"/*) ;;
  *) fail "program exiting with $code: its home $home is not in its temporary folder $tmp" ;;
  esac
  [ "$config" = "$home/.config" ] || fail "program exiting with $code: its settings folder is $config"
  [ "$entries" = 0 ] || fail "program exiting with $code: its home held $entries entries at the start"
  expect_nothing_left "program exiting with $code" "$tmp" "$state"
done

# ---- A signal to the script, or to its process group (an interrupt at the
# terminal): the script ends with it. -----------------------------------------
for signal in TERM INT; do
  start_case "signal-$signal"
  # With job control the script runs in a process group of its own (which
  # the interrupt is sent to) and does not ignore SIGINT as a background
  # command otherwise does.
  set -m
  TMPDIR=$tmp STATE=$state bash "$own_display" "$work/program" >/dev/null &
  script=$!
  set +m
  if wait_for_program "$state"; then
    if [ "$signal" = TERM ]; then
      kill -TERM "$script"
    else
      kill -INT -- "-$script"
    fi
    wait "$script"
    status=$?
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] || fail "SIG$signal: the script returned $status, not $expected"
  else
    fail "SIG$signal: the program did not start"
    kill -KILL "$script"
    wait "$script"
  fi
  expect_nothing_left "SIG$signal" "$tmp" "$state"
done

# ---- The script and every process under it stopped and killed outright, as
# ctest's time-out does. --------------------------------------------------------
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
start_case kill
TMPDIR=$tmp STATE=$state bash "$own_display" "$work/program" >/dev/null &
script=$!
if wait_for_program "$state"; then
  kill -STOP "$script"
  tree="$script $(descendants "$script")"
  for pid in $tree; do
    kill -STOP "$pid" 2>/dev/null
  done
  for pid in $tree; do
    kill -KILL "$pid" 2>/dev/null
  done
else
  fail "SIGKILL: the program did not start"
  kill -KILL "$script"
fi
# (The shell's own report of the killed job is not wanted.)
exec {stderr}>&2 2>/dev/null
wait "$script"
exec 2>&"$stderr" {stderr}>&-
expect_nothing_left "SIGKILL of the script's process tree" "$tmp" "$state"

# ---- ctest's own time-out, one second after the program has started. ---------
start_case ctest
mkdir "$work/ctest"
cat >"$work/ctest/CTestTestfile.cmake" <<EOF
add_test(own_display_timeout "bash" "$own_display" "$work/program")
set_tests_properties(own_display_timeout PROPERTIES TIMEOUT 300 TIMEOUT_AFTER_MATCH "1;the program runs")
EOF
output=$(cd "$work/ctest" && TMPDIR=$tmp STATE=$state "$ctest_command" 2>&1)
case $output in
*Timeout*) ;;
*) fail "ctest's time-out: the test did not time out:"$'\n'"$output" ;;
esac
[ -f "$state" ] || fail "ctest's time-out: the program did not run"
expect_nothing_left "ctest's time-out" "$tmp" "$state"

finish_cases "own_display.sh left nothing behind in any case"
