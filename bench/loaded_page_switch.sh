#!/usr/bin/env bash
# The window on a loaded machine: "受控串口" at a 1 ms period against a simulated sensor that
# answers at once (about 1 600 traffic-log entries a second), with one busy process pinned to
# the first core beside it. bench_app_stream measures its GUI latency and switches to the
# terminal page and back every 2 s, each switch timed until the page shown was painted.
# BUSY 0 runs the same without the busy process, for the comparison in the same session.
# SWITCH 0 measures the GUI latency without page switches.
# Usage: bench/loaded_page_switch.sh [seconds] [busy 1|0] [build-folder] [switch-every-s]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
busy="${2:-1}"
build="${3:-build}"
switch_every="${4:-2}"
for f in "$build/sensor-sim" "$build/bench/bench_app_stream"; do
    [ -x "$f" ] || { echo "$f is missing: build the project first" >&2; exit 2; }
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

coproc SIM { exec "$build/sensor-sim" --pty --baud 115200 --prompt 2>/dev/null; }
pids+=("$SIM_PID")
read -r pty <&"${SIM[0]}"
if [ "$busy" = 1 ]; then
    taskset -c 0 sh -c 'while :; do :; done' &
    pids+=($!)
fi
echo "受控串口 every 1 ms, busy process: $busy, $seconds s; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_app_stream" --port "$pty" --baud 115200 --page 0 --protocol 1 --period 1 \
    --switch-every "$switch_every" --seconds $((seconds + 8)) --measure-from 5 --measure-for "$seconds" \
    >"$out/program.txt" 2>&1
grep -E '^(window_frames|gui_latency_ms|page_switch_ms)' "$out/program.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
