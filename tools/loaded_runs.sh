#!/usr/bin/env bash
# Runs the whole built test suite N times in a row while two busy processes load the
# machine, and says how many runs passed and which tests failed. The suite must be built.
# Each run has CTest run as many tests at once as ./test.sh does (two per core), or `jobs`.
# Usage: tools/loaded_runs.sh [build-folder] [runs] [jobs]
set -uo pipefail
build="${1:-build}"
runs="${2:-5}"
jobs="${3:-$((2 * $(nproc)))}"
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
    echo "no built suite in $build (run ./test.sh $build first)" >&2
    exit 2
fi
build="$(cd "$build" && pwd)"

load_pids=()
stop_load() {
    for pid in "${load_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${load_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# Two busy loops, one per core of a small machine; at normal priority so that they compete
# with the tests for real.
for _ in 1 2; do
    bash -c 'while :; do :; done' &
    load_pids+=("$!")
done
echo "load: busy processes ${load_pids[*]}"

passed=0
declare -A failures=()
log_dir="$(mktemp -d)"
for ((run = 1; run <= runs; ++run)); do
    log="$log_dir/run$run.log"
    start=$(date +%s)
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest -j"$jobs" --output-on-failure >"$log" 2>&1)
    rc=$?
    took=$(($(date +%s) - start))
    failed=$(sed -n 's/^[[:space:]]*[0-9]\+ - \([A-Za-z0-9_]\+\) (.*$/\1/p' "$log" | sort -u)
    if [[ $rc -eq 0 ]]; then
        passed=$((passed + 1))
        echo "run $run: passed (${took} s)"
    else
        echo "run $run: FAILED (${took} s): $(echo $failed)"
        # The failing functions, from Qt Test's output.
        grep -E '^FAIL!  : ' "$log" | sed 's/^/    /'
        for t in $failed; do
            failures[$t]=$((${failures[$t]:-0} + 1))
        done
    fi
done
stop_load

echo "passed $passed of $runs runs under load"
for t in "${!failures[@]}"; do
    echo "  $t failed in ${failures[$t]} run(s)"
done
echo "logs: $log_dir"
[[ $passed -eq $runs ]]
