#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed and memory of the three tools against cat and a minimal stdio copier.

Uses the binaries of the release build (cmake --workflow --preset release) and
builds nothing. Every ratio is the median over alternating runs of the tool and
its yardstick, so that both see the same machine state.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(argv, cwd, stdout=subprocess.DEVNULL):
    """Runs argv to completion and returns its wall time in seconds."""
    start = time.perf_counter()
    status = subprocess.call(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"benchmark: {argv[0]} exited with {status}")
    return elapsed


def ratio_median(tool_argv, base_argv, cwd, rounds, repeat=1, tool_out=None, base_out=None,
                 reset=()):
    """Median over `rounds` of (time of tool) / (time of yardstick), and the
    median times of one run of each in milliseconds. Each side of a round runs
    `repeat` times back to back so that short runs can be timed.
    `reset` lists output files emptied before every run, outside the timing, so
    that no run pays for truncating what an earlier run wrote (on ext4 that also
    starts writing the new contents out at the close)."""
    ratios, tool_times, base_times = [], [], []
    for i in range(rounds):
        pair = []
        order = [(tool_argv, tool_out), (base_argv, base_out)]
        if i % 2:
            order.reverse()
        for argv, out in order:
            total = 0.0
            for _ in range(repeat):
                for path in reset:
                    open(path, "wb").close()
                if out is None:
                    total += timed(argv, cwd)
                else:
                    with open(out, "wb") as f:
                        total += timed(argv, cwd, f)
            pair.append(total)
        if i % 2:
            pair.reverse()
        ratios.append(pair[0] / pair[1])
        tool_times.append(pair[0] * 1000 / repeat)
        base_times.append(pair[1] * 1000 / repeat)
    return statistics.median(ratios), statistics.median(tool_times), statistics.median(base_times)


def peak_rss_kib(peak_rss, argv, cwd):
    """Peak resident size of argv in KiB, measured by the peak_rss helper."""
    result = subprocess.run([peak_rss] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if result.returncode != 0:
        sys.exit(f"benchmark: {argv[0]} exited with {result.returncode}")
    return int(result.stdout.split()[-1])


def machine():
    """The processor's model name and the number of processors."""
    model = os.uname().machine
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} CPUs"


def write_random(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = min(left, 1 << 20)
            f.write(rng.randbytes(chunk))
            left -= chunk


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()

    tools = {
        "quarnel": os.path.join(args.build, "headertool", "quarnel"),
        "lumbrisoke": os.path.join(args.build, "converters", "pattern", "lumbrisoke"),
        "dravelot": os.path.join(args.build, "converters", "program", "dravelot"),
        "stdio_copy": os.path.join(args.build, "bench", "stdio_copy"),
        "peak_rss": os.path.join(args.build, "bench", "peak_rss"),
    }
    for name, path in tools.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"benchmark: {path} is missing; run cmake --workflow --preset release first")

    with tempfile.TemporaryDirectory(prefix="cvt-bench-") as work:
        big = os.path.join(work, "in64")
        small = os.path.join(work, "in4k")
        huge = os.path.join(work, "in256")
        out = os.path.join(work, "out")
        write_random(big, 64 << 20, 1)
        write_random(small, 4 << 10, 2)
        with open(huge, "wb") as f:  # sparse: reads as zeros, costs no disk
            f.truncate(256 << 20)
        timed(["cat", big], work, subprocess.DEVNULL)  # bring it into the page cache

        print(f"# {time.strftime('%Y-%m-%d')}, {machine()}; {args.rounds} alternating rounds, "
              "median ratio")
        for name, goal in (("lumbrisoke", 2.0), ("dravelot", 5.0)):
            # cat IN > OUT: the shell's redirection is done here, outside the timing.
            r, t, b = ratio_median([tools[name], big, out], ["cat", big], work, args.rounds,
                                   base_out=out, reset=[out])
            print(f"{name:<11} 64 MiB vs cat:          {r:5.2f} x  (goal <= {goal})"
                  f"  {t:6.1f} ms vs {b:5.1f} ms")

        for name in ("lumbrisoke", "dravelot"):
            rss = [peak_rss_kib(tools["peak_rss"], [tools[name], src, "/dev/null"], work)
                   for src in (small, huge)]
            print(f"{name:<11} peak RSS 4 KiB / 256 MiB: {rss[0] / 1024:4.2f} / "
                  f"{rss[1] / 1024:4.2f} MiB  (goal <= 4 MiB)")

        base = [tools["stdio_copy"], small, out]
        for name in ("lumbrisoke", "dravelot"):
            r, t, b = ratio_median([tools[name], small, out], base, work, args.rounds,
                                   repeat=50, reset=[out])
            print(f"{name:<11} start-up vs stdio copy: {r:5.2f} x  (goal <= 1.2)"
                  f"  {t:6.2f} ms vs {b:5.2f} ms")
        headers = [os.path.join(work, name) for name in ("ptn777hdr.bin", "bin777hdr.bin")]
        r, t, b = ratio_median([tools["quarnel"], "-A", "01 02", "TITLE"], base, work,
                               args.rounds, repeat=50, reset=[out] + headers)
        print(f"{'quarnel':<11} start-up vs stdio copy: {r:5.2f} x  (goal <= 1.2)"
              f"  {t:6.2f} ms vs {b:5.2f} ms")


if __name__ == "__main__":
    main()
