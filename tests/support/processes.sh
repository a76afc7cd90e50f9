# Shell functions of the tests of what outlives a run, for `source`.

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
