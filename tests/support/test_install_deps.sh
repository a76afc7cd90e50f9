#!/usr/bin/env bash
# install-deps.sh waits for a package manager that holds apt's or dpkg's lock:
# it tries `apt-get update` again while the package lists' lock is held and
# hands `apt-get install` the time left for dpkg's locks. When the lock is
# still held at the end it says so in one line and fails; when it frees in
# time the install goes on; another failure of apt's is passed on at once.
# Stand-ins for dpkg-query (nothing installed), sudo, debconf-set-selections
# and apt-get come first on PATH; the apt-get stand-in holds each lock until
# the seconds in $WORK/lists or $WORK/dpkg are over ("never": always) and,
# like apt-get 2.6, waits for dpkg's locks up to DPkg::Lock::Timeout but
# fails at once on the lists' lock.
#   test_install_deps.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"
install_deps="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/install-deps.sh"

mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
echo "dpkg-query: no packages found matching the package" >&2
exit 1
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
cat >"$work/bin/debconf-set-selections" <<'EOF'
#!/usr/bin/env bash
cat >/dev/null
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
[ -e "$WORK/first" ] || date +%s%N >"$WORK/first" || exit 99
echo "$*" >>"$WORK/calls"
timeout=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o) case "$2" in DPkg::Lock::Timeout=*) timeout="${2#*=}" ;; esac; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
# A lock held for some seconds is held from the first call on.
held() {
  local for until
  for="$(cat "$WORK/$1")" || exit 99
  [ "$for" = never ] && return 0
  [ -e "$WORK/$1.until" ] || echo $(($(date +%s) + for)) >"$WORK/$1.until" || exit 99
  until="$(cat "$WORK/$1.until")" || exit 99
  [ "$(date +%s)" -lt "$until" ]
}
case "${args[0]}" in
  update)
    if held lists; then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      echo "N: Be aware that removing the lock file is not a solution and may break your system." >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    if [ -e "$WORK/no-release" ]; then
      echo "E: The repository 'http://deb.example.org bookworm Release' does not have a Release file." >&2
      exit 100
    fi ;;
  install)
    end=$(($(date +%s) + timeout))
    while held dpkg; do
      if [ "$(date +%s)" -ge "$end" ]; then
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
        echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
        exit 100
      fi
      sleep 0.2
    done
    echo "${args[*]}" >>"$WORK/installed" ;;
esac
exit 0
EOF
chmod +x "$work/bin/"*

# case: seconds the lists' lock is held, seconds dpkg's lock is held (from
# the first apt-get call; "never": always), ZOR_APT_LOCK_TIMEOUT, whether the update fails
# on its own, and the outcome: waited (held to the end), installed, or apt's
# own error.
cases=(
  "lists-held    never 0     3  no  waited"
  "lists-freed   2     0     20 no  installed"
  "dpkg-held     0     never 3  no  waited"
  "dpkg-freed    0     2     20 no  installed"
  "no-release    0     0     20 yes apt-error"
)
for c in "${cases[@]}"; do
  read -r name lists dpkg timeout fails outcome <<<"$c"
  dir="$work/$name"
  mkdir -p "$dir"
  echo "$lists" >"$dir/lists"
  echo "$dpkg" >"$dir/dpkg"
  [ "$fails" = yes ] && touch "$dir/no-release"
  WORK="$dir" PATH="$work/bin:$PATH" ZOR_APT_LOCK_TIMEOUT="$timeout" \
    bash "$install_deps" >"$dir/out" 2>"$dir/err"
  status=$?
  # From the first apt-get call on: finding the missing packages takes its
  # own time.
  elapsed_ms=$((($(date +%s%N) - $(cat "$dir/first" 2>/dev/null || date +%s%N)) / 1000000))
  seen="status $status after ${elapsed_ms} ms; stdout:"$'\n'"$(cat "$dir/out")"$'\n'"stderr:"$'\n'"$(cat "$dir/err")"$'\n'"apt-get calls:"$'\n'"$(cat "$dir/calls" 2>/dev/null)"
  updates=$(grep -cE '(^| )update( |$)' "$dir/calls" 2>/dev/null)
  install_call=$(grep -E '(^| )install ' "$dir/calls" 2>/dev/null | tail -1)

  case "$outcome" in
    waited)
      [ "$status" -ne 0 ] || fail "$name: succeeded with the lock held: $seen"
      [ "$(wc -l <"$dir/err")" -eq 1 ] && grep -q 'another installation is running.*try again when it has ended' "$dir/err" \
        || fail "$name: stderr is not the one line about another installation: $seen"
      [ "$elapsed_ms" -ge $((timeout * 1000 - 1000)) ] || fail "$name: gave up before ${timeout} s: $seen"
      [ -e "$dir/installed" ] && fail "$name: installed with the lock held: $seen" ;;
    installed)
      [ "$status" -eq 0 ] || fail "$name: failed though the lock was freed in time: $seen"
      grep -qE '^install .*cmake.* sox' "$dir/installed" 2>/dev/null || fail "$name: the missing packages were not installed: $seen"
      [ -s "$dir/err" ] && fail "$name: wrote to stderr: $seen"
      [ "$elapsed_ms" -lt $((timeout * 1000)) ] || fail "$name: waited the whole time: $seen" ;;
    apt-error)
      [ "$status" -ne 0 ] || fail "$name: succeeded though the update failed: $seen"
      grep -q 'does not have a Release file' "$dir/err" || fail "$name: apt's error was not passed on: $seen"
      grep -q 'another installation' "$dir/err" "$dir/out" && fail "$name: apt's own error was read as a held lock: $seen"
      [ "$updates" -eq 1 ] || fail "$name: the failed update was tried again: $seen" ;;
  esac
  case "$name" in
    lists-*)
      # update does not wait for this lock itself: it is tried again.
      [ "$updates" -gt 1 ] || fail "$name: the update was not tried again while the lists' lock was held: $seen" ;;
    dpkg-*)
      # install waits for dpkg's locks itself, given the time that is left.
      [ "$updates" -eq 1 ] || fail "$name: the update ran more than once: $seen"
      wait_given=$(sed -n 's/.*DPkg::Lock::Timeout=\([0-9]*\) .*/\1/p' <<<"$install_call")
      [ -n "$wait_given" ] && [ "$wait_given" -ge $((timeout - 1)) ] && [ "$wait_given" -le "$timeout" ] \
        || fail "$name: install was not given the time left to wait for dpkg's lock: $seen" ;;
  esac
done

finish_cases "install-deps.sh waited for the package manager's lock"
