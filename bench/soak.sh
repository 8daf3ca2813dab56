#!/usr/bin/env bash
# Builds bench_soak in the sanitizer build and soaks every page under every fault, a few
# pages at a time, each page in a process of its own; then the resume scenario. Prints the
# table of all runs. A page whose process ended before its lines were printed crashed.
# Usage: bench/soak.sh [minutes-per-page-and-fault] [pages-at-once] [build-folder]
#   The full soak: bench/soak.sh 10 6
set -uo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
parallel="${2:-3}"
build="${3:-build-asan}"
faults="random split noise lose corrupt silent"
# Every 5 s; a short run samples more often so that its second half still has a slope.
sample=$(awk -v m="$minutes" 'BEGIN { print (m < 5 ? 1 : 5) }')

cmake -S . -B "$build" -DSA_WERROR=ON -DSA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSA_BENCH=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null || exit 2
cmake --build "$build" -j2 --target bench_soak >/dev/null || exit 2

out="$(mktemp -d)"
echo "soak: $minutes min per page and fault, sampled every $sample s, $parallel pages at once, logs in $out"
export QT_QPA_PLATFORM=offscreen
# A small quarantine: the default one (256 MiB of freed blocks held back) would show as a
# steady growth of resident memory over the first minutes of every run.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
}
trap cleanup EXIT

run_page() {
    local page=$1
    "$build/bench/bench_soak" --pages "$page" --minutes "$minutes" --sample-seconds "$sample" \
        >"$out/page$page.txt" 2>"$out/page$page.err"
    echo $? >"$out/page$page.rc"
}

for page in 0 1 2 3 4 5; do
    run_page "$page" &
    pids+=("$!")
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n
    done
done
wait
"$build/bench/bench_soak" --scenario resume >"$out/resume.txt" 2>"$out/resume.err"
echo $? >"$out/resume.rc"
pids=()

echo
echo "page fault      duration   peak          slope                  cpu       crashes end state"
status=0
for page in 0 1 2 3 4 5; do
    for fault in $faults; do
        line=$(grep -E "^page $page  $fault " "$out/page$page.txt")
        if [[ -n "$line" ]]; then
            echo "$line"
            [[ "$line" == *PASS ]] || status=1
        else
            echo "page $page  $fault  CRASHED or not reached (exit $(cat "$out/page$page.rc"))"
            status=1
        fi
    done
    if grep -qE "ERROR: AddressSanitizer|runtime error" "$out/page$page.err"; then
        echo "page $page: sanitizer report in $out/page$page.err"
        status=1
    fi
done
cat "$out/resume.txt"
grep -qE "ERROR: AddressSanitizer|runtime error" "$out/resume.err" &&
    echo "resume: sanitizer report in $out/resume.err" && status=1
exit $status
