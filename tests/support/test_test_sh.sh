#!/usr/bin/env bash
# test.sh ends with one line that says everything passed, or names the part
# that failed; it stops at that part and exits with its status. The script
# runs as a copy in a scratch folder beside stand-ins for install-deps.sh and
# fuzz.sh, with stand-ins for cmake, ctest and clang first on PATH: each part
# notes in $WORK/ran that it ran, and fails, with a status of its own, when
# $WORK/fail names it.
#   test_test_sh.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"
test_sh="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/test.sh"

mkdir -p "$work/root/scripts" "$work/bin"
cp "$test_sh" "$work/root/scripts/"
# Notes that the part ran, and ends the caller with the status when the part
# is the one to fail.
cat >"$work/part.sh" <<'EOF'
part_runs() {
  echo "$1" >>"$WORK/ran" || exit 99
  if [ "$(cat "$WORK/fail")" = "$1" ]; then
    echo "stand-in: $1 failed" >&2
    exit "$2"
  fi
}
EOF
cat >"$work/root/scripts/install-deps.sh" <<'EOF'
#!/usr/bin/env bash
source "$WORK/../part.sh"
part_runs install 100
EOF
cat >"$work/root/scripts/fuzz.sh" <<'EOF'
#!/usr/bin/env bash
source "$WORK/../part.sh"
part_runs fuzz-build 1
echo fuzz >>"$WORK/ran"
if [ "$(cat "$WORK/fail")" = fuzz-programs ]; then
  printf '%-28s ok     %10s runs  cov %6s  ft %6s  corpus %5s\n' fuzz_a 1000 10 20 5
  printf '%-28s FAILED %10s runs (log: %s)\n' fuzz_b 20 /build/fuzz/logs/fuzz_b.log
  echo "    ==1==ERROR: AddressSanitizer: heap-buffer-overflow"
  printf '%-28s FAILED %10s runs (log: %s)\n' fuzz_c 30 /build/fuzz/logs/fuzz_c.log
  exit 1
fi
printf '%-28s ok     %10s runs  cov %6s  ft %6s  corpus %5s\n' fuzz_a 1000 10 20 5
EOF
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
source "$WORK/../part.sh"
if [ "$1" = --build ]; then
  what=build dir="$2"
else
  what=configure dir="$(sed -n 's/.* -B \([^ ]*\) .*/\1/p' <<<" $* ")"
  mkdir -p "$dir" || exit 99
fi
case "$dir" in
  */tsan) part_runs "tsan-$what" 3 ;;
  *) part_runs "$what" 2 ;;
esac
EOF
cat >"$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
source "$WORK/../part.sh"
case "$PWD" in
  */tsan) part_runs tsan-tests 8 ;;
  *) part_runs tests 8 ;;
esac
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/bin/clang-14"
cp "$work/bin/clang-14" "$work/bin/clang++-14"
chmod +x "$work/root/scripts/"*.sh "$work/bin/"*

parts=(install configure build tests tsan-configure tsan-build tsan-tests fuzz-build fuzz)
# case: the part that fails (none: every part passes), the status test.sh
# ends with, and what its last line names after "test.sh: FAILED (exit
# status <status>): " (when every part passes, the line is "test.sh: all
# passed..." instead).
cases=(
  "none           0   -"
  "install        100 the install "
  "configure      2   the build "
  "build          2   the build "
  "tests          8   the tests "
  "tsan-configure 3   the ThreadSanitizer build "
  "tsan-build     3   the ThreadSanitizer build "
  "tsan-tests     8   the ThreadSanitizer tests "
  "fuzz-build     1   the fuzz programs' build "
  "fuzz-programs  1   the fuzz programs fuzz_b, fuzz_c "
)
for c in "${cases[@]}"; do
  read -r failing expected_status named <<<"$c"
  if [ "$failing" = none ]; then
    start="test.sh: all passed"
  else
    start="test.sh: FAILED (exit status $expected_status): $named"
  fi
  dir="$work/$failing"
  mkdir -p "$dir"
  echo "$failing" >"$dir/fail"
  WORK="$dir" PATH="$work/bin:$PATH" ZOR_TEST_BUILD_DIR="$dir/build/test" ZOR_TSAN_BUILD_DIR="$dir/build/tsan" \
    bash "$work/root/scripts/test.sh" >"$dir/out" 2>&1
  status=$?
  seen="status $status; output:"$'\n'"$(cat "$dir/out")"
  [ "$status" -eq "$expected_status" ] || fail "$failing: status $status, not $expected_status: $seen"
  [[ "$(tail -n 1 "$dir/out")" == "$start"* ]] || fail "$failing: the last line does not start '$start': $seen"
  # Every part up to the failing one ran, and none after it.
  last="${failing/fuzz-programs/fuzz}"
  [ "$last" = none ] && last=fuzz
  expected_ran=""
  for p in "${parts[@]}"; do
    expected_ran+="$p"$'\n'
    [ "$p" = "$last" ] && break
  done
  [ "$(cat "$dir/ran")"$'\n' = "$expected_ran" ] \
    || fail "$failing: the parts that ran were"$'\n'"$(cat "$dir/ran")"$'\n'"not"$'\n'"$expected_ran"
done

finish_cases "test.sh ended with a line naming the part that failed, or saying all passed"
