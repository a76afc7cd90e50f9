#!/usr/bin/env bash
# A test program that starts an X server and a program of its own (the
# whole-program runs) takes both with it however it ends: killed by a crash,
# an abort or outright, or by ctest's time-out, it leaves no process behind,
# and the X server, asked to end, removes its socket file. Nor does a tool
# it runs (xdotool, xwd, convert) outlive it when it is killed as the tool
# hangs; and a tool that hangs, with a process it started, fails the test
# within the tool's time limit, named in the failure, and neither is left.
# The test program runs here directly, under no supervision of the test
# command's.
#   test_program_test_ends.sh <test program> <ctest command>
# Needs a display for the test program itself (run it under own_display.sh).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"

test_program=$1
ctest_command=$2
filter='ProgramRun.OfflineStartKeysQuitAndRestartWithStoredGeometry'

# The running processes that carry TMPDIR=$1 in their environment, named $2
# if given: "pid name" each.
carrying() {
  local pid name
  for pid in $(carrying_tmpdir "$1"); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    if [ $# -lt 2 ] || [ "$name" = "$2" ]; then
      echo "$pid $name"
    fi
  done
}

# The file of the listening socket of X server $1 ("/tmp/.X11-unix/X<n>"),
# with its inode and change time: the file, not the name, so that a server
# that takes the same display later does not count.
server_socket() {
  local fd link inode path
  for fd in /proc/"$1"/fd/*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    case $link in
    socket:\[*\]) inode=${link#socket:[} && inode=${inode%]} ;;
    *) continue ;;
    esac
    path=$(awk -v i="$inode" '$7 == i && $8 ~ /^\/tmp\/\.X11-unix\/X[0-9]+$/ { print $8 }' /proc/net/unix)
    if [ -n "$path" ]; then
      echo "$path $(stat -c '%i %z' "$path" 2>/dev/null)"
      return 0
    fi
  done
  return 1
}

# Waits (120 s at most) until the test program's own program runs, then a
# second more; prints its X server's socket file (as server_socket does).
wait_for_program() {
  local tmp=$1 end=$((SECONDS + 120)) xvfb
  while [ "$SECONDS" -lt "$end" ]; do
    if [ -n "$(carrying "$tmp" ZorCalibration)" ]; then
      sleep 1
      xvfb=$(carrying "$tmp" Xvfb | cut -d' ' -f1)
      [ -n "$xvfb" ] && server_socket "$xvfb"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# Expects nothing of the run to be left within 60 s; given an X server's
# socket file, that file must have gone too (a server that ends when asked
# removes it; a killed one leaves it).
expect_nothing_left() {
  local what=$1 tmp=$2 socket=${3-} left="" end=$((SECONDS + 60))
  while :; do
    left=$(carrying "$tmp" | tr '\n' ' ')
    if [ -z "$left" ] && [ -n "$socket" ]; then
      local path=${socket%% *}
      [ "$path $(stat -c '%i %z' "$path" 2>/dev/null)" = "$socket" ] && left="the X server's socket $path"
    fi
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.2
  done
  fail "$what left behind: $left"
  local pid
  for pid in $(carrying "$tmp" | cut -d' ' -f1); do
    kill -KILL "$pid" 2>/dev/null
  done
}

# ---- Ended by a signal: a crash (SIGSEGV, which the sanitizer turns into an
# abort), an abort, a kill. --------------------------------------------------
for signal in SEGV ABRT KILL; do
  tmp="$work/tmp-$signal"
  mkdir "$tmp"
  TMPDIR=$tmp "$test_program" --gtest_filter="$filter" >"$work/$signal.log" 2>&1 &
  test_pid=$!
  if socket=$(wait_for_program "$tmp"); then
    [ -n "$socket" ] || fail "SIG$signal: no X server of the test's own ran"
    kill -"$signal" "$test_pid"
    exec {stderr}>&2 2>/dev/null # (not the shell's report of the ended job)
    wait "$test_pid"
    exec 2>&"$stderr" {stderr}>&-
    expect_nothing_left "the test program ended by SIG$signal" "$tmp" "$socket"
  else
    fail "SIG$signal: the test program did not start its program:"$'\n'"$(cat "$work/$signal.log")"
    kill -KILL "$test_pid"
    wait "$test_pid"
    expect_nothing_left "SIG$signal" "$tmp"
  fi
done

# ---- Killed while a tool it runs hangs: each tool in turn hangs from the
# test program's first use of it on. -----------------------------------------
mkdir "$work/tools"
for tool in xdotool xwd convert; do
  cat >"$work/tools/$tool" <<EOF
#!/bin/sh
# /usr/bin/$tool; with HANG=$tool one that never ends, its process id in \$HUNG,
# followed by its X server's socket file as server_socket gives it (the
# server is up while a tool runs; with a short time limit it may be gone by
# the time the script looks for it).
# With HANG_WAITING set as well, it first waits for a process of its own that
# never ends and holds its output. With SLOW set, and HANG naming another
# tool, its first run takes 3 s before the real tool starts: longer than the
# short limit given to the hanging one.
if [ -n "\${SLOW-}" ] && [ "\${HANG-}" != $tool ] && mkdir "\$SLOW-$tool" 2>/dev/null; then
  sleep 3
fi
if [ "\${HANG-}" = $tool ]; then
  display=\${DISPLAY#*:}
  socket=/tmp/.X11-unix/X\${display%%.*}
  echo "\$\$ \$socket \$(stat -c '%i %z' "\$socket" 2>/dev/null)" >"\$HUNG.new" && mv "\$HUNG.new" "\$HUNG"
  [ -n "\${HANG_WAITING-}" ] && sleep 1000
  exec sleep 1000
fi
exec /usr/bin/$tool "\$@"
EOF
  chmod +x "$work/tools/$tool"
done
# Starts the test program in the background with the tool hanging (its
# TMPDIR $tmp, its log $log, more of its environment after the tool) and
# waits until the tool hangs: true then, with test_pid and socket (its X
# server's socket file, as the tool found it) set; false, the failure
# counted under `what`, when the tool never ran.
start_hanging() {
  local tool=$1 what=$2 hung=$tmp.hung end
  shift 2
  env TMPDIR="$tmp" PATH="$work/tools:$PATH" HANG="$tool" HUNG="$hung" "$@" \
    "$test_program" --gtest_filter="$filter" >"$log" 2>&1 &
  test_pid=$!
  end=$((SECONDS + 300))
  while [ ! -s "$hung" ] && [ "$SECONDS" -lt "$end" ] && running "$test_pid"; do
    sleep 0.2
  done
  socket=""
  if [ ! -s "$hung" ]; then
    fail "$what: the test program never ran it:"$'\n'"$(cat "$log")"
    return 1
  fi
  socket=$(cut -d' ' -f2- "$hung")
  case $socket in
  /tmp/.X11-unix/X*' '?*) ;;
  *) fail "$what: the tool ran without an X server: $socket" ;;
  esac
}

for tool in xdotool xwd convert; do
  tmp="$work/tmp-$tool"
  log="$work/$tool.log"
  mkdir "$tmp"
  if start_hanging "$tool" "$tool hanging"; then
    xvfb=$(carrying "$tmp" Xvfb | cut -d' ' -f1)
    [ -n "$xvfb" ] && [ "$(server_socket "$xvfb")" = "$socket" ] ||
      fail "$tool hanging: the tool's X server is not the test's own"
  fi
  kill -KILL "$test_pid"
  exec {stderr}>&2 2>/dev/null # (not the shell's report of the ended job)
  wait "$test_pid"
  exec 2>&"$stderr" {stderr}>&-
  expect_nothing_left "the test program killed while $tool hung" "$tmp" "$socket"
done

# ---- A tool that hangs, waiting for a process of its own, fails the test on
# its own within the tool's time limit (a short one here, given to the test
# program for that tool alone), with a failure that names the tool and the
# limit; the tool and its process are killed, and the X server and program end
# as with any failure. The other tools, whose first runs take longer than that
# short limit, keep their own. -----------------------------------------------
for tool in xdotool xwd convert; do
  tmp="$work/tmp-limit-$tool"
  log="$work/limit-$tool.log"
  mkdir "$tmp"
  limit="ZOR_TOOL_TIME_LIMIT_MS_$(tr '[:lower:]' '[:upper:]' <<<"$tool")=2000"
  if start_hanging "$tool" "$tool over its limit" HANG_WAITING=1 SLOW="$tmp.slow" "$limit"; then
    # The limit and the clean-up after a failed run, with time to spare on a
    # loaded machine; without a limit of its own the test would wait for ever.
    end=$((SECONDS + 60))
    while running "$test_pid" && [ "$SECONDS" -lt "$end" ]; do
      sleep 0.2
    done
  fi
  if running "$test_pid"; then
    fail "$tool over its limit: the test program still waited 60 s after the tool began to hang"
    kill -KILL "$test_pid"
    exec {stderr}>&2 2>/dev/null # (not the shell's report of the ended job)
    wait "$test_pid"
    exec 2>&"$stderr" {stderr}>&-
  else
    wait "$test_pid"
    status=$?
    [ "$status" -eq 1 ] || fail "$tool over its limit: the test program ended with status $status, not as a failed test"
    grep -qF "$tool did not end within 2 s: killed with whatever it started" "$log" ||
      fail "$tool over its limit: the failure does not name the tool and its limit:"$'\n'"$(cat "$log")"
  fi
  expect_nothing_left "the test program with $tool over its limit" "$tmp" "$socket"
done

# ---- ctest's own time-out, five seconds after the test began. ------------------
tmp="$work/tmp-ctest"
mkdir "$tmp" "$work/ctest"
cat >"$work/ctest/CTestTestfile.cmake" <<EOF
add_test(program_test_timeout "$test_program" "--gtest_filter=$filter")
set_tests_properties(program_test_timeout PROPERTIES TIMEOUT 300 TIMEOUT_AFTER_MATCH "5;$filter")
EOF
output=$(cd "$work/ctest" && TMPDIR=$tmp "$ctest_command" 2>&1)
case $output in
*Timeout*) ;;
*) fail "ctest's time-out: the test did not time out:"$'\n'"$output" ;;
esac
expect_nothing_left "the test program ended by ctest's time-out" "$tmp"

finish_cases "the test program left nothing behind in any case"
