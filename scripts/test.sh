#!/usr/bin/env bash
# Installs what is missing, builds everything in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, the benchmarks included (built, never run, so that
# none of them rots), and runs every test (GUI tests on virtual displays), then
# the threaded spatial tests under ThreadSanitizer, then every fuzz program for a
# number of executions on its seeds.
# CMAKE_BUILD_PARALLEL_LEVEL limits the builds' parallel jobs (default: all cores).
# It stops at the first part that fails, with that part's exit status; its
# last line says that everything passed, or which part failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZOR_TEST_BUILD_DIR:-$root/build/test}"

part=""
home=""
# test.sh's own files: each ctest run's output and the fuzz step's, read to
# name what failed.
own=""
verdict() {
  local status=$? said
  if [ -n "$home" ]; then rm -rf "$home" || echo "test.sh: could not remove $home" >&2; fi
  if [ "$status" -eq 0 ]; then
    echo "test.sh: all passed: the tests, the ThreadSanitizer tests and every fuzz program"
  elif [ "$status" -gt 128 ]; then
    echo "test.sh: stopped by signal $((status - 128)) during $part"
  else
    if [ -n "$own" ] && [ -f "$own/ctest.out" ] && grep -q 'No tests were found' "$own/ctest.out"; then
      part="${part%% (*} (ctest in $PWD): ctest found no tests"
    elif [ -n "$own" ] && [ -f "$own/fuzz.out" ]; then
      # fuzz.sh's last line names what failed: its build, a missing
      # program, or each program that failed and how.
      said="$(sed -n 's/^fuzz: FAILED: //p' "$own/fuzz.out" | tail -1)"
      if [ -n "$said" ]; then
        part="the fuzz step: $said (scripts/fuzz.sh; its output is above)"
      else
        part="the fuzz step: scripts/fuzz.sh ended without naming what failed (its output is above)"
      fi
    fi
    echo "test.sh: FAILED (exit status $status): $part"
  fi
  if [ -n "$own" ]; then rm -rf "$own" || echo "test.sh: could not remove $own" >&2; fi
  exit "$status"
}
trap verdict EXIT

# Runs ctest in the current folder with the given options, its output kept in
# $own/ctest.out as well; finding no tests fails it.
run_ctest() {
  rm -f "$own/ctest.out"
  ctest --no-tests=error "$@" 2>&1 | tee "$own/ctest.out"
  rm -f "$own/ctest.out"
}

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
part="test.sh's scratch folders (mktemp)"
home="$(mktemp -d)"
own="$(mktemp -d)"
cd "$build"
# Each GUI test program starts a virtual X server of its own (tests/support/own_display.sh).
# Two tests more than cores: much of a GUI test is waiting for its X server or
# the screen.
part="the tests (ctest in $build; the failed ones are listed above)"
HOME="$home" run_ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 900

# The spatial hand-off tests again under ThreadSanitizer, in a build of their own.
tsan="${ZOR_TSAN_BUILD_DIR:-$root/build/tsan}"
part="the ThreadSanitizer build ($tsan)"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_TSAN=ON -DZOR_BUILD_TESTS=ON
cmake --build "$tsan" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zor_tsan_tests
cd "$tsan"
part="the ThreadSanitizer tests (ctest in $tsan; the failed ones are listed above)"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" run_ctest --output-on-failure --timeout 900

# Every fuzz program for a number of executions on its seeds, in a clang build
# of its own; one that has not made them within the seconds fails.
part="the fuzz step (scripts/fuzz.sh)"
ZOR_FUZZ_RUNS="${ZOR_FUZZ_SMOKE_RUNS:-200}" "$root/scripts/fuzz.sh" "${ZOR_FUZZ_SMOKE_SECONDS:-300}" 2>&1 |
  tee "$own/fuzz.out"

