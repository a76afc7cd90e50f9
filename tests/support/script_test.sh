# What the script tests share, for `source`: a scratch folder ($work, removed
# at the end), failed cases counted, and checks of the processes a run left.

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# Reports a failed case and counts it.
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Ends the script: status 1 after any failed case, else 0 and `$1`.
finish_cases() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed" >&2
    exit 1
  fi
  echo "$1"
  exit 0
}

# True while pid is a process that has not ended (a zombie has ended).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# The process ids of the running processes that carry TMPDIR=$1 in their
# environment, one a line.
carrying_tmpdir() {
  local p pid
  for p in $(grep -lzxF "TMPDIR=$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${p#/proc/}
    pid=${pid%/environ}
    running "$pid" && echo "$pid"
  done
}
