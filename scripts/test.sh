#!/usr/bin/env bash
# Installs what is missing, builds everything in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, the benchmarks included (built, never run, so that
# none of them rots), and runs every test (GUI tests on virtual displays), then
# the threaded spatial tests under ThreadSanitizer, then every fuzz program for a
# few seconds on its seeds.
# CMAKE_BUILD_PARALLEL_LEVEL limits the builds' parallel jobs (default: all cores).
# It stops at the first part that fails, with that part's exit status; its
# last line says that everything passed, or which part failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZOR_TEST_BUILD_DIR:-$root/build/test}"

part=""
home=""
fuzz_table=""
verdict() {
  local status=$? failed
  if [ -n "$home" ]; then rm -rf "$home" || echo "test.sh: could not remove $home" >&2; fi
  if [ "$status" -eq 0 ]; then
    echo "test.sh: all passed: the tests, the ThreadSanitizer tests and every fuzz program"
  elif [ "$status" -gt 128 ]; then
    echo "test.sh: stopped by signal $((status - 128)) during $part"
  else
    if [ -n "$fuzz_table" ]; then
      # fuzz.sh marks each program that found something FAILED in its table;
      # without such a line it failed before running any (its build).
      if failed="$(awk '$2 == "FAILED" { printf "%s%s", sep, $1; sep = ", " }' "$fuzz_table")"; then
        if [ -n "$failed" ]; then
          part="the fuzz programs $failed (their logs are named in the table above)"
        else
          part="the fuzz programs' build (scripts/fuzz.sh; its message is above)"
        fi
      fi
    fi
    echo "test.sh: FAILED (exit status $status): $part"
  fi
  if [ -n "$fuzz_table" ]; then rm -f "$fuzz_table" || echo "test.sh: could not remove $fuzz_table" >&2; fi
  exit "$status"
}
trap verdict EXIT

part="the install (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"

# clang compiles this unoptimised, instrumented build in about two thirds of
# gcc's time (the Release run build stays with gcc, and so does the
# ThreadSanitizer build below).
part="the build ($build)"
cc="$(command -v clang-14 || command -v clang)"
cxx="$(command -v clang++-14 || command -v clang++)"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON -DZOR_BUILD_TESTS=ON -DZOR_SHARED_LIBS=ON -DZOR_BUILD_BENCH=ON
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp}"
home="$(mktemp -d)"
cd "$build"
# Each GUI test program starts a virtual X server of its own (tests/support/own_display.sh).
# Two tests more than cores: much of a GUI test is waiting for its X server or
# the screen.
part="the tests (ctest in $build; the failed ones are listed above)"
HOME="$home" ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 900

# The spatial hand-off tests again under ThreadSanitizer, in a build of their own.
tsan="${ZOR_TSAN_BUILD_DIR:-$root/build/tsan}"
part="the ThreadSanitizer build ($tsan)"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_TSAN=ON -DZOR_BUILD_TESTS=ON
cmake --build "$tsan" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zor_tsan_tests
cd "$tsan"
part="the ThreadSanitizer tests (ctest in $tsan; the failed ones are listed above)"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" ctest --output-on-failure --timeout 900

# Every fuzz program for a few seconds on its seeds, in a clang build of its own.
part="the fuzz programs (scripts/fuzz.sh)"
fuzz_table="$(mktemp)"
"$root/scripts/fuzz.sh" "${ZOR_FUZZ_SMOKE_SECONDS:-5}" | tee "$fuzz_table"

