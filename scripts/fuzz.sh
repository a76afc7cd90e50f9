#!/usr/bin/env bash
# Builds the fuzz programs (fuzz/fuzz_*.cpp) with clang, libFuzzer and the
# sanitizers, then runs every program (or those named) for the given seconds,
# several at once, each on its checked-in seeds (fuzz/corpus/<name>) plus its
# own growing corpus in the build folder. Prints executions and coverage per
# program; fails when a program found something (the input is kept in
# <build>/artifacts and its path printed). With ZOR_FUZZ_RUNS, each program
# stops after that many executions instead, the seconds being its cap: one
# that ran fewer within them fails too, so that a pass means as much on a
# loaded machine as on an idle one.
# A failure ends the output with one line "fuzz: FAILED: <what>", naming the
# step that failed (the build, a program missing) or each program that failed
# and how (found something, ran too few executions, did not start...).
#
#   scripts/fuzz.sh [seconds] [name...]     seconds default 60
#   ZOR_FUZZ_RUNS      executions each program is to make within the seconds
#   ZOR_FUZZ_JOBS      programs at once (default: the processor count)
#   ZOR_FUZZ_BUILD_DIR build folder (default build/fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZOR_FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${1:-60}"
shift || true
jobs="${ZOR_FUZZ_JOBS:-$(nproc)}"
runs="${ZOR_FUZZ_RUNS:-}"

# The step under way, named by the last line when the script fails in it.
step="the start"
said=""
failed_with() {
  said=1
  echo "fuzz: FAILED: $*"
  exit 1
}
trap 'status=$?; [ "$status" -eq 0 ] || [ -n "$said" ] || echo "fuzz: FAILED: $step (exit status $status)"' EXIT

case "$seconds$runs" in
*[!0-9]*) failed_with "the seconds ($seconds) or ZOR_FUZZ_RUNS ($runs) is not a whole number" ;;
esac

cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  failed_with "clang is missing (scripts/install-deps.sh installs it)"
fi

step="the fuzz build's folder ($build)"
mkdir -p "$build"
step="the fuzz build's configure"
CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DZOR_FUZZ=ON -DZOR_BUILD_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; failed_with "the fuzz build's configure (its log: $build.configure.log)"; }
step="the fuzz build"
cmake --build "$build" --parallel "$jobs" --target zor_fuzz >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log" >&2; failed_with "the fuzz build (its log: $build.build.log)"; }

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in "$root"/fuzz/fuzz_*.cpp; do
    names+=("$(basename "$src" .cpp)")
  done
fi
# Every program is there before any starts.
for name in "${names[@]}"; do
  [ -x "$build/fuzz/$name" ] || failed_with "no fuzz program $name in $build/fuzz"
done

step="the fuzz build's folders for corpora, findings and logs"
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:max_malloc_fill_size=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name="$1"
  local seeds="$root/fuzz/corpus/$name"
  local dict="$root/fuzz/dict/$name.dict"
  local args=("-max_total_time=$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 -close_fd_mask=3
              "-artifact_prefix=$build/artifacts/$name-")
  [ -n "$runs" ] && args+=("-runs=$runs")
  [ -f "$dict" ] && args+=("-dict=$dict")
  mkdir -p "$build/corpus/$name"
  local dirs=("$build/corpus/$name")
  [ -d "$seeds" ] && dirs+=("$seeds")
  "$build/fuzz/$name" "${args[@]}" "${dirs[@]}" >"$build/logs/$name.log" 2>&1
}

step="the fuzz programs"
pids=()
running=0
for name in "${names[@]}"; do
  run_one "$name" &
  pids+=("$!")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done

failures=()
for i in "${!names[@]}"; do
  wait "${pids[$i]}" && status=0 || status=$?
  name="${names[$i]}"
  log="$build/logs/$name.log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)"
  cov="$(sed -nE 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)\/.*/\1 \2 \3/p' <<<"$done_line")"
  read -r edges features units <<<"${cov:-? ? ?}"
  # What went wrong, if anything: a finding leaves its input behind; a
  # program that never printed its seed did not start fuzzing.
  why=""
  if grep -q 'Test unit written to ' "$log"; then
    why="found something"
  elif ! grep -q '^INFO: Seed: ' "$log"; then
    why="did not start (exit status $status)"
  elif [ "$status" -ne 0 ]; then
    why="ended with exit status $status without a finding"
  elif [ -n "$runs" ] && [ "${execs:-0}" -lt "$runs" ]; then
    why="ran only ${execs:-no} of the $runs executions asked within $seconds s"
  fi
  if [ -z "$why" ]; then
    printf '%-28s ok     %10s runs  cov %6s  ft %6s  corpus %5s\n' "$name" "${execs:-?}" "$edges" "$features" "$units"
  else
    failures+=("$name $why")
    printf '%-28s FAILED %10s runs: %s (log: %s)\n' "$name" "${execs:-?}" "$why" "$log"
    grep -E 'ERROR|FUZZ CHECK|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /' || true
  fi
done
if [ "${#failures[@]}" -gt 0 ]; then
  joined="$(printf '%s; ' "${failures[@]}")"
  failed_with "${joined%; }"
fi
