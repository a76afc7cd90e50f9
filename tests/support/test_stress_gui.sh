#!/usr/bin/env bash
# stress_gui.sh names every process a round left running, whatever its
# parent, and only that round's: here the first of two rounds runs a test that
# leaves a process running beside a child of its own (whose parent is then
# not process 1 but that process), the second a test that leaves nothing.
# A pattern that matches no test fails every round, named as such.
# The script runs as a copy in a scratch folder (its output folder is then
# the scratch folder's), on a test folder made here.
#   test_stress_gui.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"
stress_gui="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/stress_gui.sh"

mkdir -p "$work/root/scripts" "$work/build"
cp "$stress_gui" "$work/root/scripts/"
# The first time, leaves a shell running with a sleep under it, and records
# both; later, leaves nothing.
cat >"$work/leave" <<'EOF'
#!/usr/bin/env bash
[ -e "$WORK/left" ] && exit 0
bash -c 'sleep 1000 & echo "sleep $!" >>"$WORK/left"; wait' </dev/null >/dev/null 2>&1 &
echo "shell $!" >>"$WORK/left"
sleep 0.5
EOF
cat >"$work/build/CTestTestfile.cmake" <<EOF
add_test(gui/leave bash "$work/leave")
EOF

output=$(WORK=$work ZOR_TEST_BUILD_DIR="$work/build" bash "$work/root/scripts/stress_gui.sh" 2 . 2>&1)
round1=$(sed -n '/round 1 left running:/,/round 2 /p' <<<"$output")
while read -r name pid; do
  grep -q "^ *$pid " <<<"$round1" || fail "the $name left running by round 1 (process $pid) is not named:"$'\n'"$output"
  kill -KILL "$pid" 2>/dev/null
done <"$work/left"
[ "$(wc -l <"$work/left")" -eq 2 ] || fail "the test did not leave two processes:"$'\n'"$(cat "$work/left")"
grep -q "round 2 left running" <<<"$output" && fail "round 2 left nothing, yet something is named:"$'\n'"$output"
[[ $output == *"0 round(s) with failures"* ]] || fail "rounds that passed were counted as failed:"$'\n'"$output"

output=$(WORK=$work ZOR_TEST_BUILD_DIR="$work/build" bash "$work/root/scripts/stress_gui.sh" 1 '^no such test$' 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "a round that found no tests passed:"$'\n'"$output"
[[ $output == *"round 1 of 1: "*"; ctest found no tests"* ]] || fail "the round that found no tests is not named:"$'\n'"$output"

finish_cases "stress_gui.sh named what each round left running, and a round that found no tests"
