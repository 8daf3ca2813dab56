#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time, starting from its seed corpus (the worked examples of the
# tests). A crash, a sanitizer report, a failed property or a time-out fails the run; the
# reproducer is left in the build folder's findings/ folder.
#
# Usage: fuzz/run.sh [build-folder] [seconds-per-target] [target...]
#        fuzz/run.sh --build-only [build-folder]
#   FUZZ_JOBS     build jobs and targets run at once (default: the number of processors)
#   FUZZ_KEEP=1   keep each target's grown corpus (corpus/<target>) for the next run
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi
build="${1:-build-fuzz}"
seconds="${2:-30}"
shift 2 || shift $# || true
jobs="${FUZZ_JOBS:-$(nproc)}"

cxx="$(command -v clang++ || command -v clang++-14 || true)"

if [ -z "$cxx" ]; then
    echo "clang is missing: run tools/install-deps.sh --with-fuzz" >&2
    exit 1
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Line tables only (-g1): a finding's stack names files and lines, and the build is shorter.
tools/configure.sh "$build" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
      -DSA_FUZZ=ON -DSA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_all -j"$jobs"
[ "$build_only" = 1 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The targets that go through files write one per input: in memory where the system offers it.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
TMPDIR="$(mktemp -d "$scratch_parent/sa-fuzz.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
mkdir -p "$build/findings"

# One target for its time: its seeds, then libFuzzer; its line of the table goes to
# findings/<target>.row and its status to findings/<target>.status.
fuzz_one() {
    local t="$1"
    local seeds="$build/seeds/$t"
    local corpus="$build/corpus/$t"
    rm -rf "$seeds"
    [ "${FUZZ_KEEP:-0}" = 1 ] || rm -rf "$corpus"
    mkdir -p "$corpus"
    "$build/fuzz/$t" --write-seeds "$seeds" >/dev/null
    local log="$build/findings/$t.log"
    # -timeout: one input may take a second under the sanitizers on a busy machine; ten is a
    # hang. -rss_limit_mb: a reply that makes the program allocate without bound is a finding.
    local status=ok
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
            "$corpus" "$seeds" >"$log" 2>&1; then
        status=FAILED
    fi
    local runs speed edges size
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    size=$(ls "$corpus" | wc -l)
    printf '%-24s %10s %8s %8s %7s  %s\n' "$t" "${runs:--}" "${speed:--}" "${edges:--}" \
        "$size" "$status" >"$build/findings/$t.row"
    echo "$status" >"$build/findings/$t.status"
}

# As many targets at once as there are build jobs (each is one process on one core); every
# target still runs for its whole time. The table keeps the targets' order.
running=0
for t in "${targets[@]}"; do
    rm -f "$build/findings/$t.row" "$build/findings/$t.status"
    fuzz_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

failed=()
printf '%-24s %10s %8s %8s %7s  %s\n' target runs exec/s edges corpus result
for t in "${targets[@]}"; do
    if [ -f "$build/findings/$t.row" ]; then
        cat "$build/findings/$t.row"
    else
        printf '%-24s %10s %8s %8s %7s  %s\n' "$t" - - - - FAILED
    fi
    [ "$(cat "$build/findings/$t.status" 2>/dev/null)" = ok ] || failed+=("$t")
done

if [ ${#failed[@]} -ne 0 ]; then
    for t in "${failed[@]}"; do
        echo "== $t =="
        if [ -f "$build/findings/$t.log" ]; then
            grep -E -A30 'ERROR|PROPERTY FAILED|runtime error|Test unit written' \
                "$build/findings/$t.log" | head -60 || true
        else
            echo "it did not start (is it built? its seeds could not be written)"
        fi
    done
    echo "fuzz targets that failed: ${failed[*]}" >&2
    exit 1
fi
