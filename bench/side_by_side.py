#!/usr/bin/env python3
"""The program against a bare Qt Serial Port terminal on the same live stream.

For each stream (idle: port open and nothing sent; a distance frame every 20 ms; one every
2 ms) and each page of the program (0: distance, 3: serial terminal), a simulated sensor
serves a new pseudo-terminal and the program (bench_app_stream) and the reference terminal
(bench_reference_terminal) run in turn on it, RUNS times each, alternating, each with a
visible window under one Xvfb. Per run:

  [ready] -- warm-up -- [CPU window: /proc stat of the process and of every thread, and the
  programs' own GUI latency probe] -- [strace -c -f window] -- exit

CPU is % of one core (utime+stime over the window); syscalls per frame divide the calls
strace counted by the frames received in its window (the rate measured in the CPU window
times the strace window's length). The table shows medians over the runs, the program's
ratio to the reference runs it alternated with, and goes to a CSV (one row per run).

Usage:  bench/side_by_side.py --build build [--runs 3] [--seconds 20] [--out FILE]
"""
import argparse
import csv
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")

def proc_times(pid):
    """(process ticks, {thread name: ticks}) from /proc; threads of one name are summed."""
    def ticks(stat):
        fields = stat[stat.rindex(")") + 2:].split()
        return int(fields[11]) + int(fields[12])  # utime, stime

    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    whole = ticks(stat)
    comm = stat[stat.index("(") + 1:stat.rindex(")")]
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if tid == str(pid):
            name = "main/GUI"
        elif name == comm:
            name = "unnamed"  # a thread that never set its name (std::thread)
        threads[name] = threads.get(name, 0) + ticks(stat)
    return whole, threads


def machine_ticks():
    """(busy, all) jiffies of every core together, from /proc/stat."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]  # idle, iowait
    return sum(v) - idle, sum(v)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = b""
    with os.fdopen(read_fd, "rb") as r:
        while not display.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            display += chunk
    if not display.strip():
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display.decode().strip()


def start_sim(build, baud, period):
    cmd = [os.path.join(build, "sensor-sim"), "--pty", "--baud", str(baud)]
    if period is not None:
        cmd += ["--auto", "0", "--period", str(period)]
    sim = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    path = sim.stdout.readline().strip()
    if not path.startswith("/dev/"):
        sim.kill()
        sys.exit(f"sensor-sim printed no pseudo-terminal: {path!r}")
    return sim, path


def parse_strace(path):
    """{syscall: calls} from strace -c output."""
    calls = {}
    row = re.compile(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$")
    try:
        with open(path) as f:
            for line in f:
                m = row.match(line)
                if m and m.group(2) != "total":
                    calls[m.group(2)] = calls.get(m.group(2), 0) + int(m.group(1))
    except OSError:
        pass
    return calls


def run_once(args, env, port, program, page, workdir):
    if program == "program":
        cmd = [os.path.join(args.build, "bench", "bench_app_stream"), "--page", str(page)]
    else:
        cmd = [os.path.join(args.build, "bench", "bench_reference_terminal")]
    total = args.warmup + args.window + args.strace_window + 2
    cmd += ["--port", port, "--baud", str(args.baud), "--seconds", str(total),
            "--measure-from", str(args.warmup), "--measure-for", str(args.window)]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            env=env, cwd=workdir)
    out = []
    for line in proc.stdout:
        out.append(line)
        if line.strip() == "ready":
            break
    else:
        proc.wait()
        sys.exit(f"{cmd[0]} ended before it was ready:\n{''.join(out)}")
    t_ready = time.monotonic()
    time.sleep(max(0.0, t_ready + args.warmup - time.monotonic()))
    t0, (whole0, threads0), m0 = time.monotonic(), proc_times(proc.pid), machine_ticks()
    time.sleep(max(0.0, t_ready + args.warmup + args.window - time.monotonic()))
    t1, (whole1, threads1), m1 = time.monotonic(), proc_times(proc.pid), machine_ticks()

    calls, strace_seconds = {}, 0.0
    if args.strace_window > 0 and shutil.which("strace"):
        trace_out = os.path.join(workdir, "strace.txt")
        # -f with -p attaches every thread the process has, and any it starts later
        strace_cmd = ["strace", "-c", "-f", "-o", trace_out, "-p", str(proc.pid)]
        tracer = subprocess.Popen(strace_cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ts = time.monotonic()
        time.sleep(args.strace_window)
        tracer.send_signal(signal.SIGINT)
        tracer.wait()
        strace_seconds = time.monotonic() - ts
        calls = parse_strace(trace_out)

    rest, _ = proc.communicate(timeout=args.warmup + args.window + args.strace_window + 60)
    text = "".join(out) + rest
    m = re.search(r"^window_frames (\d+) seconds ([\d.]+)", text, re.M)
    frames, frame_seconds = (int(m.group(1)), float(m.group(2))) if m else (0, 0.0)
    lat = re.search(r"^gui_latency_ms p50 ([\d.]+) p99 ([\d.]+) max ([\d.]+)", text, re.M)
    span = t1 - t0
    fps = frames / frame_seconds if frame_seconds else 0.0
    names = sorted(set(threads0) | set(threads1))
    return {
        "program": program,
        "cpu_pct": 100.0 * (whole1 - whole0) / CLK_TCK / span,
        "threads": {n: 100.0 * (threads1.get(n, 0) - threads0.get(n, 0)) / CLK_TCK / span
                    for n in names},
        "frames": frames,
        "fps": fps,
        # what every process of the machine used in the window, in % of one core: the
        # measured program's share of it and the rest show how busy the machine was
        "machine_pct": 100.0 * (m1[0] - m0[0]) / CLK_TCK / span,
        "syscalls_per_s": sum(calls.values()) / strace_seconds if strace_seconds else 0.0,
        "calls_per_s": {k: v / strace_seconds for k, v in calls.items()} if strace_seconds else {},
        "lat": tuple(float(x) for x in lat.groups()) if lat else (0.0, 0.0, 0.0),
        "exit": proc.returncode,
    }


def add_per_frame(results):
    """Syscalls per frame delivered by the line. The reference terminal counts every 4-byte
    frame it reads; the program counts replies (frames only while the line pauses between
    them), so both are divided by the line's rate as the reference runs of the same stream
    and page measured it."""
    for stream, _, page, _, r in results:
        refs = [x["fps"] for s, _, pg, _, x in results
                if s == stream and pg == page and x["program"] == "reference"]
        line_fps = statistics.median(refs) if refs else r["fps"]
        r["line_fps"] = line_fps
        per = line_fps if line_fps >= 1 else 1.0  # idle: per second
        r["syscalls_per_frame"] = r["syscalls_per_s"] / line_fps if line_fps >= 1 else 0.0
        top = sorted(r["calls_per_s"].items(), key=lambda kv: -kv[1])[:6]
        r["mix"] = {k: v / per for k, v in top}


def fmt_map(d, digits=2):
    return " ".join(f"{k}:{v:.{digits}f}" for k, v in d.items())


def median_map(maps):
    keys = sorted({k for m in maps for k in m})
    return {k: statistics.median(m.get(k, 0.0) for m in maps) for k in keys}


def print_table(results, streams, pages):
    """Markdown tables of the medians, then the threads and the syscall mix of each row."""
    print("\nMedians over the runs. ratio: program / the reference runs alternated with it.")
    print("line/s: frames the line delivered (as the reference counted them); shown/s: frames")
    print("the program took as one (the program: replies ended by a quiet gap).")
    print("syscalls per frame of the line (per second when idle). machine %: CPU of every")
    print("process together during the window, % of one core (this program's included).\n")
    print("| stream | page | program | CPU % | ratio | line/s | shown/s | syscalls/frame | "
          "syscalls/s | ratio | GUI latency ms p50 / p99 / max | machine % |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    details = []
    for stream, _ in streams:
        for page in pages:
            group = {p: [r for s, _, pg, _, r in results if s == stream and pg == page
                         and r["program"] == p] for p in ("program", "reference")}
            med = {p: {k: statistics.median(r[k] for r in rs) for k in
                       ("cpu_pct", "fps", "line_fps", "syscalls_per_frame", "syscalls_per_s",
                        "machine_pct")}
                   for p, rs in group.items() if rs}
            ref = med.get("reference")
            for p, rs in group.items():
                if not rs:
                    continue
                m = med[p]
                lat = [statistics.median(r["lat"][j] for r in rs) for j in range(3)]
                cpu_ratio = sc_ratio = ""
                if p == "program" and ref:
                    if ref["cpu_pct"]:
                        cpu_ratio = f"{m['cpu_pct'] / ref['cpu_pct']:.2f}"
                    if ref["syscalls_per_s"]:
                        sc_ratio = f"{m['syscalls_per_s'] / ref['syscalls_per_s']:.2f}"
                per_frame = f"{m['syscalls_per_frame']:.1f}" if stream != "idle" else "-"
                name = f"page {page}" if p == "program" else f"(with page {page})"
                print(f"| {stream} | {name} | {p} | {m['cpu_pct']:.2f} | {cpu_ratio} | "
                      f"{m['line_fps']:.0f} | {m['fps']:.0f} | {per_frame} | "
                      f"{m['syscalls_per_s']:.0f} | {sc_ratio} | "
                      f"{lat[0]:.2f} / {lat[1]:.2f} / {lat[2]:.2f} | {m['machine_pct']:.0f} |")
                details.append(f"{stream}, {p}, {name}:\n"
                               f"    threads CPU %: {fmt_map(median_map([r['threads'] for r in rs]))}\n"
                               f"    syscall mix ({'per s' if stream == 'idle' else 'per frame'}): "
                               f"{fmt_map(median_map([r['mix'] for r in rs]), 2)}")
    print("\nThreads (% of a core) and the six most frequent system calls, medians:\n")
    print("\n".join(details))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build", help="build folder (sensor-sim, bench/...)")
    ap.add_argument("--runs", type=int, default=3, help="runs of each program per stream and page")
    ap.add_argument("--baud", type=int, default=115200)
    ap.add_argument("--warmup", type=float, default=2.0)
    ap.add_argument("--window", type=float, default=12.0, help="CPU and latency window, s")
    ap.add_argument("--strace-window", type=float, default=4.0, help="0: no strace")
    ap.add_argument("--streams", default="idle,20ms,2ms",
                    help="idle (port open, nothing sent) and periods of the sensor's frames")
    ap.add_argument("--pages", default="0,3")
    ap.add_argument("--out", default="side_by_side.csv")
    args = ap.parse_args()
    # Each program runs in a temporary folder of its own (a fresh config.ini).
    args.build = os.path.abspath(args.build)

    streams = []
    for name in args.streams.split(","):
        if name == "idle":
            streams.append(("idle", None))
        elif re.fullmatch(r"\d+ms", name):
            streams.append((name, int(name[:-2])))
        else:
            sys.exit(f"unknown stream {name!r}: idle or a period such as 20ms")
    pages = [int(p) for p in args.pages.split(",")]
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    results = []  # (stream, period, page, run index, result)
    try:
        for stream, period in streams:
            for page in pages:
                sim, port = start_sim(args.build, args.baud, period)
                try:
                    for i in range(args.runs):
                        order = ["program", "reference"] if i % 2 == 0 else ["reference", "program"]
                        for program in order:
                            with tempfile.TemporaryDirectory(prefix="sbs-") as workdir:
                                r = run_once(args, env, port, program, page, workdir)
                            results.append((stream, period, page, i, r))
                            print(f"{stream:>5} page {page} {program:<9} run {i + 1}: "
                                  f"CPU {r['cpu_pct']:.1f}%  {r['fps']:.0f} frames/s  "
                                  f"{r['syscalls_per_s']:.0f} syscalls/s  "
                                  f"latency p99 {r['lat'][1]:.2f} ms  "
                                  f"(machine {r['machine_pct']:.0f}% of a core)", flush=True)
                finally:
                    sim.terminate()
                    sim.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()

    add_per_frame(results)
    with open(args.out, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["stream", "period_ms", "page", "program", "run", "cpu_pct", "frames_per_s",
                    "line_frames_per_s", "syscalls_per_s", "syscalls_per_frame", "latency_p50_ms", "latency_p99_ms",
                    "latency_max_ms", "machine_cpu_pct", "threads_cpu_pct", "syscall_mix"])
        for stream, period, page, i, r in results:
            w.writerow([stream, period or "", page, r["program"], i + 1, f"{r['cpu_pct']:.2f}",
                        f"{r['fps']:.1f}", f"{r['line_fps']:.1f}", f"{r['syscalls_per_s']:.1f}",
                        f"{r['syscalls_per_frame']:.2f}", *(f"{x:.3f}" for x in r["lat"]),
                        f"{r['machine_pct']:.1f}", fmt_map(r["threads"]), fmt_map(r["mix"])])

    print_table(results, streams, pages)
    print(f"\nCSV: {args.out}")


if __name__ == "__main__":
    main()
