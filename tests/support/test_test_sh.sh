#!/usr/bin/env bash
# test.sh ends with one line that says everything passed, or names the part
# that failed, and what in it; it stops at that part and exits with its
# status. The script runs as a copy in a scratch folder beside fuzz.sh and a
# stand-in for install-deps.sh, with stand-ins for cmake, ctest and clang
# first on PATH, and fuzz programs that print what libFuzzer prints: each part
# notes in $WORK/ran that it ran, and fails, with a status of its own, when
# $WORK/fail names it.
#   test_test_sh.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"
scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)"
real_ctest="$(command -v ctest)" || { echo "ctest is missing" >&2; exit 1; }

mkdir -p "$work/root/scripts" "$work/root/fuzz" "$work/bin"
cp "$scripts/test.sh" "$scripts/fuzz.sh" "$work/root/scripts/"
touch "$work/root/fuzz/fuzz_a.cpp" "$work/root/fuzz/fuzz_b.cpp" "$work/root/fuzz/fuzz_c.cpp"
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
# The fuzz build makes every fuzz program, all but fuzz_c when one is to be
# missing.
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
  */fuzz)
    part_runs "fuzz-$what" 4
    if [ "$what" = build ]; then
      mkdir -p "$dir/fuzz" || exit 99
      for name in fuzz_a fuzz_b fuzz_c; do
        [ "$name" = fuzz_c ] && [ "$(cat "$WORK/fail")" = fuzz-missing ] && continue
        cp "$WORK/../fuzzer" "$dir/fuzz/$name" || exit 99
      done
    fi
    ;;
  *) part_runs "$what" 2 ;;
esac
EOF
# Finding no tests is the real ctest's, in a build folder without any.
cat >"$work/bin/ctest" <<EOF
#!/usr/bin/env bash
source "\$WORK/../part.sh"
case "\$PWD" in
  */tsan) part=tsan-tests ;;
  *) part=tests ;;
esac
part_runs "\$part" 8
[ "\$(cat "\$WORK/fail")" = "\$part-none" ] && exec "$real_ctest" "\$@"
exit 0
EOF
# A fuzz program: what libFuzzer prints of a run that made the executions
# asked (-runs), or one of fuzz_b's and fuzz_c's failures as the case has it.
cat >"$work/fuzzer" <<'EOF'
#!/usr/bin/env bash
name=$(basename "$0")
runs=-1
for arg in "$@"; do
  case $arg in -runs=*) runs=${arg#-runs=} ;; esac
done
case "$(cat "$WORK/fail") $name" in
"fuzz-programs fuzz_b")
  echo "INFO: Seed: 1"
  echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"
  echo "artifact_prefix='$WORK/'; Test unit written to $WORK/crash-1"
  exit 1
  ;;
"fuzz-programs fuzz_c")
  echo "$0: error while loading shared libraries: libzor.so: cannot open shared object file"
  exit 127
  ;;
"fuzz-few fuzz_b") runs=$((runs / 2)) ;;
esac
echo "INFO: Seed: 1"
echo "#$runs DONE cov: 10 ft: 20 corp: 5/100b lim: 4 exec/s: 100 rss: 30Mb"
echo "Done $runs runs in 1 second(s)"
echo "stat::number_of_executed_units: $runs"
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/bin/clang-14"
cp "$work/bin/clang-14" "$work/bin/clang++-14"
chmod +x "$work/root/scripts/"*.sh "$work/bin/"* "$work/fuzzer"

parts=(install configure build tests tsan-configure tsan-build tsan-tests fuzz-configure fuzz-build)
# case: the part that fails (none: every part passes), the status test.sh
# ends with, the last part that runs, and what test.sh's last line names after
# "test.sh: FAILED (exit status <status>): " (a pattern: * stands for a build
# folder); when every part passes, the line is "test.sh: all passed..."
# instead. The fuzz programs are to make 40 executions each within 9 s.
cases=(
  "none            0   fuzz-build     -"
  "install         100 install        the install "
  "configure       2   configure      the build "
  "build           2   build          the build "
  "tests           8   tests          the tests "
  "tests-none      8   tests          the tests (ctest in *): ctest found no tests"
  "tsan-configure  3   tsan-configure the ThreadSanitizer build "
  "tsan-build      3   tsan-build     the ThreadSanitizer build "
  "tsan-tests      8   tsan-tests     the ThreadSanitizer tests "
  "tsan-tests-none 8   tsan-tests     the ThreadSanitizer tests (ctest in *): ctest found no tests"
  "fuzz-configure  1   fuzz-configure the fuzz step: the fuzz build's configure "
  "fuzz-build      1   fuzz-build     the fuzz step: the fuzz build "
  "fuzz-missing    1   fuzz-build     the fuzz step: no fuzz program fuzz_c "
  "fuzz-programs   1   fuzz-build     the fuzz step: fuzz_b found something; fuzz_c did not start (exit status 127) "
  "fuzz-few        1   fuzz-build     the fuzz step: fuzz_b ran only 20 of the 40 executions asked within 9 s "
)
for c in "${cases[@]}"; do
  read -r failing expected_status last named <<<"$c"
  if [ "$failing" = none ]; then
    start="test.sh: all passed"
  else
    start="test.sh: FAILED (exit status $expected_status): $named"
  fi
  dir="$work/$failing"
  mkdir -p "$dir"
  echo "$failing" >"$dir/fail"
  WORK="$dir" PATH="$work/bin:$PATH" ZOR_TEST_BUILD_DIR="$dir/build/test" ZOR_TSAN_BUILD_DIR="$dir/build/tsan" \
    ZOR_FUZZ_BUILD_DIR="$dir/build/fuzz" ZOR_FUZZ_SMOKE_RUNS=40 ZOR_FUZZ_SMOKE_SECONDS=9 \
    bash "$work/root/scripts/test.sh" >"$dir/out" 2>&1
  status=$?
  seen="status $status; output:"$'\n'"$(cat "$dir/out")"
  [ "$status" -eq "$expected_status" ] || fail "$failing: status $status, not $expected_status: $seen"
  [[ "$(tail -n 1 "$dir/out")" == $start* ]] || fail "$failing: the last line does not start '$start': $seen"
  # Every part up to the failing one ran, and none after it.
  expected_ran=""
  for p in "${parts[@]}"; do
    expected_ran+="$p"$'\n'
    [ "$p" = "$last" ] && break
  done
  [ "$(cat "$dir/ran")"$'\n' = "$expected_ran" ] \
    || fail "$failing: the parts that ran were"$'\n'"$(cat "$dir/ran")"$'\n'"not"$'\n'"$expected_ran"
done

finish_cases "test.sh ended with a line naming the part that failed and what failed in it, or saying all passed"
