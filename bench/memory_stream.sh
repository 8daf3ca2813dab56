#!/usr/bin/env bash
# Resident memory of the whole program under a live stream: the simulated sensor sends a
# distance frame every PERIOD ms over a pseudo-terminal, bench_app_stream shows the chosen page
# with the port open, and the program's resident size is read every 10 s. Prints each sample,
# then the first, peak and last size, the slope over the second half and how many replies the
# link handed over (the program's console lines "buf长度：N"), the program's CPU over the run,
# the frames it counted and its GUI latency (bench/gui_latency_probe.h) over the run.
# MODE "four": the sensor sends four-distance frames and the page reads "一拖四自动";
# "trend": the same with the trend window open at its longest window (1 h).
# Usage: bench/memory_stream.sh [page] [seconds] [period-ms] [build-folder] [plain|four|trend]
#   The figures in the README: bench/memory_stream.sh 0 600 2
#                              bench/memory_stream.sh 0 1800 20 build trend
set -uo pipefail
cd "$(dirname "$0")/.."
page="${1:-0}"
seconds="${2:-600}"
period="${3:-2}"
build="${4:-build}"
mode="${5:-plain}"
sim_args=(--auto 0)
program_args=()
case "$mode" in
    plain) ;;
    four) sim_args=(--auto 4); program_args=(--protocol 4) ;;
    trend) sim_args=(--auto 4); program_args=(--protocol 4 --trend 1) ;;
    *) echo "mode: plain, four or trend" >&2; exit 2 ;;
esac
for f in "$build/sensor-sim" "$build/bench/bench_app_stream"; do
    [ -x "$f" ] || { echo "$f is missing: build the project with -DSA_BENCH=ON first" >&2; exit 2; }
done

out="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$out"
}
trap cleanup EXIT

. bench/virtual_screen.sh
start_virtual_screen "$out" || exit 1

coproc SIM { exec "$build/sensor-sim" --pty --baud 115200 "${sim_args[@]}" --period "$period" 2>/dev/null; }
pids+=("$SIM_PID")
read -r pty <&"${SIM[0]}"
"$build/bench/bench_app_stream" --port "$pty" --baud 115200 --page "$page" \
    --seconds $((seconds + 30)) --measure-from 5 --measure-for "$seconds" \
    "${program_args[@]}" >"$out/program.txt" 2>&1 &
program=$!
pids+=("$program")
for _ in $(seq 50); do
    grep -q '^ready' "$out/program.txt" && break
    sleep 0.1
done
if ! grep -q '^ready' "$out/program.txt"; then
    echo "the program did not open $pty:" >&2
    cat "$out/program.txt" >&2
    exit 1
fi

page_kib=$(($(getconf PAGESIZE) / 1024))
echo "page $page, $mode, a frame every $period ms, $seconds s; resident MiB every 10 s:"
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$program/stat"; }
ticks_first=$(ticks)
time_first=$(date +%s.%N)
: >"$out/rss.txt"
for ((t = 0; t <= seconds; t += 10)); do
    kib=$(awk -v p="$page_kib" '{ print $2 * p }' "/proc/$program/statm" 2>/dev/null) || break
    echo "$t $kib" | tee -a "$out/rss.txt" | awk '{ printf "%4d s  %.2f\n", $1, $2 / 1024 }'
    # The CPU figure ends at the last sample the program was there for.
    ticks_last=$(ticks) && time_last=$(date +%s.%N)
    [ "$t" -lt "$seconds" ] && sleep 10
done
awk -v a="$ticks_first" -v b="$ticks_last" -v s="$time_first" -v e="$time_last" \
    -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "program CPU over the run: %.2f%% of one core\n", 100 * (b - a) / hz / (e - s) }'
awk -v half=$((seconds / 2)) '
    { t[NR] = $1; r[NR] = $2 / 1024; if (r[NR] > peak) peak = r[NR] }
    $1 >= half { n++; st += $1; sr += r[NR]; stt += $1 * $1; str += $1 * r[NR] }
    END {
        slope = (n > 1) ? (n * str - st * sr) / (n * stt - st * st) : 0
        printf "first %.2f MiB, peak %.2f MiB, last %.2f MiB, slope over the second half %.4f MiB/s\n",
               r[1], peak, r[NR], slope
    }' "$out/rss.txt"
wait "$program"
grep -E '^(window_frames|gui_latency_ms)' "$out/program.txt"
echo "replies handed over: $(grep -c 'buf长度' "$out/program.txt"), of them 64 KiB: $(grep -c 'buf长度：65536' "$out/program.txt")"
