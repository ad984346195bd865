#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed and memory of the tools against cat, a minimal stdio copier and
the plain Python scripts that do the converters' work (bench/lumbrisoke.py,
bench/dravelot.py).

Uses the binaries of the release build (cmake --workflow --preset release) and
builds nothing. Every ratio is the median over alternating runs of the tool and
its yardstick, so that both see the same machine state.
"""
import argparse
import filecmp
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Time of each converter on the 64 MiB input as a multiple of `cat in > out`:
# the most it may take.
CAT_GOALS = {"lumbrisoke": 0.45, "dravelot": 1.3}

# How the tools that convert no file start for the start-up figure: their
# arguments and the files that they write into the working directory.
OTHER_STARTS = {"quarnel": (["-A", "01 02", "TITLE"], ["ptn777hdr.bin", "bin777hdr.bin"]),
                "cvinspect": (["check", "--as", "words", "in4k"], [])}

# cvinspect over the 128 MiB of records that dravelot makes of the 64 MiB
# input: check's time as a multiple of `cat FILE > /dev/null` on the same file,
# and the peak resident size of show into /dev/null.
INSPECT_CAT_GOAL = 3.0
INSPECT_SHOW_RSS_GOAL_MIB = 8

# cvinspect against the tools a user would pick instead: each time (or size)
# as a multiple of theirs, at most.
PICKED_GOALS = {"render": 0.8, "size": 1.05, "import": 0.8, "show": 1.0, "words": 1.0,
                "check": 1.5}


def imagemagick():
    """ImageMagick's own convert, not a wrapper around it; None where it is
    missing."""
    for name in ("convert-im6.q16", "magick", "convert"):
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK):
                return path
    return None


def picked_figures(cvinspect, dravelot, work, rounds):
    """cvinspect side by side with ImageMagick, xxd and cat."""
    convert = imagemagick()
    packed = os.path.join(work, "packed500k")
    picture = os.path.join(work, "picture.png")
    write_random(packed, 500000, 3)
    timed([cvinspect, "render", "--as", "packed", packed, picture], work)
    if convert is None:
        print("cvinspect   render, size and import vs ImageMagick: skipped (no convert)")
    else:
        grey = os.path.join(work, "picture.gray")
        timed([convert, picture, "-alpha", "off", "-depth", "8", f"gray:{grey}"], work)
        size = subprocess.run(["identify", "-format", "%wx%h", picture], capture_output=True,
                              text=True, check=True).stdout.strip()
        drawn = os.path.join(work, "drawn.png")
        r, t, b = ratio_median([cvinspect, "render", "--as", "packed", packed, picture],
                               [convert, "-size", size, "-depth", "8", f"gray:{grey}", drawn],
                               work, rounds, remove=[picture, drawn])
        print(f"{'cvinspect':<11} render of 500,000 packed bytes vs ImageMagick from raw grey: "
              f"{r:5.2f} x  (goal <= {PICKED_GOALS['render']})  {t:6.1f} ms vs {b:5.1f} ms")
        timed([cvinspect, "render", "--as", "packed", packed, picture], work)
        again = os.path.join(work, "again.png")
        timed([convert, picture, again], work)
        ratio = os.path.getsize(picture) / os.path.getsize(again)
        print(f"{'cvinspect':<11} size of render's PNG vs ImageMagick re-encoding it: {ratio:5.2f} x"
              f"  (goal <= {PICKED_GOALS['size']})  {os.path.getsize(picture)} vs "
              f"{os.path.getsize(again)} bytes")
        raw = os.path.join(work, "imported.raw")
        r, t, b = ratio_median([cvinspect, "import", picture, raw],
                               [convert, picture, "-depth", "8", f"gray:{grey}"], work, rounds,
                               remove=[raw])
        print(f"{'cvinspect':<11} import of that {size} picture vs ImageMagick to raw grey: "
              f"{r:5.2f} x  (goal <= {PICKED_GOALS['import']})  {t:6.1f} ms vs {b:5.1f} ms")
    words = os.path.join(work, "words512k")
    records = os.path.join(work, "records1m")
    write_random(words, 512 << 10, 4)
    timed([dravelot, words, records], work)
    r, t, b = ratio_median([cvinspect, "show", "--as", "records", records], ["xxd", records],
                           work, rounds)
    print(f"{'cvinspect':<11} show of 1 MiB of records into /dev/null vs xxd: {r:5.2f} x"
          f"  (goal <= {PICKED_GOALS['show']})  {t:6.1f} ms vs {b:5.1f} ms")
    write_random(words, 64 << 20, 5)
    records = os.path.join(work, "records128")
    timed([dravelot, words, records], work)
    out, copy = os.path.join(work, "words-out"), os.path.join(work, "cat-out")
    timed(["cat", records], work)
    # words reads its records once, whenever they were written: a file
    # dravelot wrote the moment before (as in a build), and one written
    # seconds before.
    for when in ("the moment before", "seconds before"):
        if when == "seconds before":
            time.sleep(2.5)
        r, t, b = ratio_median([cvinspect, "words", records, out], ["cat", records], work,
                               rounds, base_out=copy, remove=[out, copy])
        print(f"{'cvinspect':<11} words of 128 MiB of records written {when} into a new file"
              f" vs cat: {r:5.2f} x  (goal <= {PICKED_GOALS['words']})  {t:6.1f} ms vs"
              f" {b:5.1f} ms")
    wrong = os.path.join(work, "wrong128")
    with open(wrong, "wb") as f:  # every address FFFF, which no place has
        for _ in range(128):
            f.write(b"\xff" * (1 << 20))
    timed(["cat", wrong], work)
    r, t, b = ratio_median([cvinspect, "check", "--as", "records", wrong], ["cat", wrong], work,
                           rounds, tool_status=1)
    print(f"{'cvinspect':<11} check of 128 MiB of records, all wrong, vs cat: {r:5.2f} x"
          f"  (goal <= {PICKED_GOALS['check']})  {t:6.1f} ms vs {b:5.1f} ms")
    for path in (words, records, wrong, out, copy):
        if os.path.exists(path):
            os.unlink(path)


def timed(argv, cwd, stdout=subprocess.DEVNULL, redirect=None, expect=0):
    """Runs argv to completion and returns its wall time in seconds. With
    `redirect`, its standard output goes to that file, opened inside the timing
    the way a shell's `> FILE` would (creating or truncating it). Any other exit
    status than `expect` ends the benchmark."""
    start = time.perf_counter()
    if redirect is not None:
        stdout = open(redirect, "wb")
    try:
        status = subprocess.call(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                                 stderr=subprocess.DEVNULL)
    finally:
        if redirect is not None:
            stdout.close()
    elapsed = time.perf_counter() - start
    if status != expect:
        sys.exit(f"benchmark: {argv[0]} exited with {status}")
    return elapsed


def ratio_median(tool_argv, base_argv, cwd, rounds, repeat=1, base_out=None, reset=(),
                 remove=(), tool_status=0):
    """Median over `rounds` of (time of tool) / (time of yardstick), and the
    median times of one run of each in milliseconds. Each side of a round runs
    `repeat` times back to back so that short runs can be timed.
    `base_out` is the yardstick's standard output, opened inside its timing as
    by `> FILE`. Before every run, outside the timing, the files in `reset` are
    emptied and those in `remove` deleted (so that the run creates them).
    `tool_status` is the exit status the tool must give."""
    ratios, tool_times, base_times = [], [], []
    for i in range(rounds):
        pair = []
        order = [(tool_argv, None, tool_status), (base_argv, base_out, 0)]
        if i % 2:
            order.reverse()
        for argv, out, expect in order:
            total = 0.0
            for _ in range(repeat):
                for path in reset:
                    open(path, "wb").close()
                for path in remove:
                    if os.path.exists(path):
                        os.unlink(path)
                total += timed(argv, cwd, redirect=out, expect=expect)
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


def tool_names(build):
    """The tools that the build made, from its tools.txt (one name a line)."""
    listing = os.path.join(build, "tools.txt")
    try:
        with open(listing) as f:
            return [line.strip() for line in f if line.strip()]
    except OSError:
        sys.exit(f"benchmark: {listing} is missing; run cmake --workflow --preset release first")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--script-rounds", type=int, default=3,
                        help="rounds against the Python scripts, which take seconds")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)  # the runs take place in a folder of their own

    tools = {name: os.path.join(args.build, "bin", name) for name in tool_names(args.build)}
    converters = [name for name in tools if name in CAT_GOALS]
    unknown = [name for name in tools if name not in CAT_GOALS and name not in OTHER_STARTS]
    if unknown or set(converters) != set(CAT_GOALS):
        sys.exit(f"benchmark: {os.path.join(args.build, 'tools.txt')} lists {list(tools)}; "
                 f"the benchmark knows how to time {list(CAT_GOALS) + list(OTHER_STARTS)}")
    helpers = {name: os.path.join(args.build, "bench", name) for name in ("stdio_copy", "peak_rss")}
    for path in list(tools.values()) + list(helpers.values()):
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
        # Each side writes its own output file. New file: it is deleted before
        # every run. Overwriting: it holds that side's output from the run
        # before, and the tool (or the shell's > for cat) truncates it.
        tool_out = os.path.join(work, "out-tool")
        cat_out = os.path.join(work, "out-cat")
        for name in converters:
            goal = CAT_GOALS[name]
            for case, remove in (("new file", [tool_out, cat_out]), ("overwriting", [])):
                timed([tools[name], big, tool_out], work)  # so that both exist
                timed(["cat", big], work, redirect=cat_out)
                r, t, b = ratio_median([tools[name], big, tool_out], ["cat", big], work,
                                       args.rounds, base_out=cat_out, remove=remove)
                print(f"{name:<11} 64 MiB vs cat, {case + ':':<12} {r:5.2f} x"
                      f"  (goal <= {goal})  {t:6.1f} ms vs {b:5.1f} ms")

        # What a user would otherwise write: the same output in plain Python.
        script_out = os.path.join(work, "out-script")
        for name in converters:
            script = [sys.executable, os.path.join(ROOT, "bench", f"{name}.py"), big, script_out]
            timed([tools[name], big, tool_out], work)
            timed(script, work)
            if not filecmp.cmp(tool_out, script_out, shallow=False):
                sys.exit(f"benchmark: bench/{name}.py and {name} disagree on the 64 MiB input")
            r, t, b = ratio_median([tools[name], big, tool_out], script, work, args.script_rounds)
            print(f"{name:<11} 64 MiB vs {name + '.py:':<15} {r:6.3f} x"
                  f"  {t:6.1f} ms vs {b:7.0f} ms  (same output bytes)")

        if "cvinspect" in tools:
            records = os.path.join(work, "records128")
            timed([tools["dravelot"], big, records], work)
            timed(["cat", records], work)  # into the page cache
            check = [tools["cvinspect"], "check", "--as", "records", records]
            r, t, b = ratio_median(check, ["cat", records], work, args.rounds)
            print(f"{'cvinspect':<11} check of 128 MiB of records vs cat: {r:5.2f} x"
                  f"  (goal <= {INSPECT_CAT_GOAL})  {t:6.1f} ms vs {b:5.1f} ms")
            # Through sh, which execs the tool, so that its text goes to /dev/null
            # and only the figure to the helper's standard output.
            show = ["/bin/sh", "-c", 'exec "$0" show --as records "$1" >/dev/null',
                    tools["cvinspect"], records]
            rss = peak_rss_kib(helpers["peak_rss"], show, work)
            print(f"{'cvinspect':<11} show of 128 MiB of records, peak RSS: {rss / 1024:4.2f} MiB"
                  f"  (goal < {INSPECT_SHOW_RSS_GOAL_MIB} MiB)")
            os.unlink(records)
            # Records whose every address but the first is wrong: check lists
            # ten and counts the rest, in the same linear time.
            zeros = os.path.join(work, "zeros64")
            with open(zeros, "wb") as f:
                for _ in range(64):
                    f.write(bytes(1 << 20))
            timed(["cat", zeros], work)
            check = [tools["cvinspect"], "check", "--as", "records", zeros]
            r, t, b = ratio_median(check, ["cat", zeros], work, args.rounds, tool_status=1)
            print(f"{'cvinspect':<11} check of 64 MiB of wrong records vs cat: {r:5.2f} x"
                  f"  (goal <= {INSPECT_CAT_GOAL})  {t:6.1f} ms vs {b:5.1f} ms")
            os.unlink(zeros)
            picked_figures(tools["cvinspect"], tools["dravelot"], work, args.rounds)

        for name in converters:
            rss = [peak_rss_kib(helpers["peak_rss"], [tools[name], src, "/dev/null"], work)
                   for src in (small, huge)]
            print(f"{name:<11} peak RSS 4 KiB / 256 MiB: {rss[0] / 1024:4.2f} / "
                  f"{rss[1] / 1024:4.2f} MiB  (goal <= 4 MiB)")

        base = [helpers["stdio_copy"], small, out]
        for name in tools:
            if name in CAT_GOALS:
                argv, written = [small, out], []
            else:
                argv, written = OTHER_STARTS[name]
            r, t, b = ratio_median([tools[name]] + argv, base, work, args.rounds, repeat=50,
                                   reset=[out] + [os.path.join(work, w) for w in written])
            print(f"{name:<11} start-up vs stdio copy: {r:5.2f} x  (goal <= 1.2)"
                  f"  {t:6.2f} ms vs {b:5.2f} ms")


if __name__ == "__main__":
    main()
