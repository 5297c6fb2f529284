#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Benchmark report for echoinput and splitinput.

Builds the Release programs if needed, makes its inputs from fixed seeds,
and times each comparison interleaved (A, B, A, B, ...) over several rounds,
so that drift in the machine's speed cancels out; the figure given is the
median of the per-round ratios. Peak resident memory comes from
/usr/bin/time (Debian package "time"). Writes a Markdown table and, when
gnuplot is installed, an SVG chart of time against input size.

    python3 bench/bench.py                 # 256 MiB inputs, 7 rounds
    python3 bench/bench.py --size 64 --rounds 5 --out /tmp/report
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run_once(command, cwd):
    """Wall seconds and peak resident KiB of one shell command."""
    # The peak comes from /usr/bin/time, whose child starts small: a child of
    # this script would inherit the script's own peak through fork or vfork.
    report = os.path.join(cwd, "..", "peak.kib")
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report,
                             "/bin/sh", "-c", command], cwd=cwd,
                            stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"command failed ({result.returncode}): {command}")
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def compare(a, b, cwd, rounds):
    """Median ratio of a's time to b's, and each one's largest peak in KiB."""
    run_once(a, cwd)
    run_once(b, cwd)
    ratios, peak_a, peak_b = [], 0, 0
    for _ in range(rounds):
        ta, ma = run_once(a, cwd)
        tb, mb = run_once(b, cwd)
        ratios.append(ta / tb)
        peak_a, peak_b = max(peak_a, ma), max(peak_b, mb)
    return statistics.median(ratios), peak_a, peak_b


def write_random_bytes(path, size):
    rng = random.Random(1)
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(rng.randbytes(MIB))


def number_lines(rng, size):
    """Lines of one to nine numbers of up to six digits, one to three blanks apart."""
    lines, total = [], 0
    while total < size:
        count = rng.randint(1, 9)
        line = ""
        for i in range(count):
            if i:
                line += " " * rng.randint(1, 3)
            line += str(rng.randint(0, 999999))
        lines.append(line + "\n")
        total += len(line) + 1
    return "".join(lines).encode()


def write_numbers(path, size):
    # 8 MiB of distinct lines, repeated: far more than a branch predictor
    # can learn, and quick to make.
    piece = number_lines(random.Random(2), 8 * MIB)
    with open(path, "wb") as f:
        for _ in range(size // len(piece)):
            f.write(piece)
        f.write(piece[: size % len(piece)])


def write_repeated(path, byte, size):
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(byte * MIB)


def folder_with_input(work, name, make, size):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    make(os.path.join(folder, "input.txt"), size)
    return folder


def build_programs(bin_dir):
    if all(os.access(os.path.join(bin_dir, p), os.X_OK) for p in ("echoinput", "splitinput")):
        return
    print(f"building the Release programs in {bin_dir}")
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target",
                    "echoinput", "splitinput"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


def ratio_table(args, work, programs, literal):
    """Rows of (A, B, input, ratio, peak A, peak B), with program paths shortened."""
    echoinput, splitinput = programs
    awk = "awk '{ for (i = 1; i <= NF; i++) print $i }'"
    groups = [
        ("random bytes", write_random_bytes, [
            (f"{echoinput} > /dev/null", "cat input.txt > /dev/null"),
            (f"{echoinput} | cat > /dev/null", "cat input.txt | cat > /dev/null"),
        ]),
        ("lines of numbers", write_numbers, [
            (f"{splitinput} > /dev/null", "cat input.txt > /dev/null"),
            ("tr -s ' ' '\\n' < input.txt > /dev/null", f"{splitinput} > /dev/null"),
            (f"{awk} input.txt > /dev/null", f"{splitinput} > /dev/null"),
            (f"{literal} > /dev/null", f"{splitinput} > /dev/null"),
        ]),
    ]
    rows = []
    for kind, make, pairs in groups:
        folder = folder_with_input(work, "ratios", make, args.size * MIB)
        for a, b in pairs:
            ratio, peak_a, peak_b = compare(a, b, folder, args.rounds)
            rows.append((shorten(a, work, programs), shorten(b, work, programs),
                         kind, ratio, peak_a / 1024, peak_b / 1024))
            print(f"  {rows[-1][0]}  /  {rows[-1][1]}: {ratio:.2f}", flush=True)
        shutil.rmtree(folder)
    return rows


def shorten(command, work, programs):
    for path in programs:
        command = command.replace(path, os.path.basename(path))
    return command.replace(work + "/", "")


def peak_table(args, work, splitinput):
    inputs = [("lines of numbers", write_numbers),
              ("one token", lambda p, s: write_repeated(p, b"7", s)),
              ("blanks only", lambda p, s: write_repeated(p, b" ", s)),
              ("newlines only", lambda p, s: write_repeated(p, b"\n", s))]
    rows = []
    for name, make in inputs:
        folder = folder_with_input(work, "peak", make, args.size * MIB)
        rows.append((name, run_once(f"{splitinput} > /dev/null", folder)[1] / 1024))
        shutil.rmtree(folder)
    return rows


def size_series(args, work, programs):
    """Median seconds for each program and cat at each input size."""
    echoinput, splitinput = programs
    commands = [("cat", "cat input.txt > /dev/null"),
                ("echoinput", f"{echoinput} > /dev/null"),
                ("splitinput", f"{splitinput} > /dev/null")]
    series = []
    for size in [s for s in (1, 2, 4, 8, 16, 32, 64, 128, 256) if s <= args.size]:
        folder = folder_with_input(work, "sizes", write_numbers, size * MIB)
        times = {name: [] for name, _ in commands}
        for _ in range(args.rounds):
            for name, command in commands:
                times[name].append(run_once(command, folder)[0])
        series.append((size, [statistics.median(times[name]) for name, _ in commands]))
        shutil.rmtree(folder)
    return [name for name, _ in commands], series


def draw_chart(names, series, out_dir):
    data = os.path.join(out_dir, "time-vs-size.dat")
    with open(data, "w") as f:
        f.write("# MiB " + " ".join(names) + " (milliseconds)\n")
        for size, seconds in series:
            f.write(f"{size} " + " ".join(f"{s * 1000:.2f}" for s in seconds) + "\n")
    if shutil.which("gnuplot") is None:
        print("gnuplot is not installed (apt-get install gnuplot-nox): no chart drawn")
        return None
    svg = os.path.join(out_dir, "time-vs-size.svg")
    plots = ", ".join(f"'{data}' using 1:{i + 2} with linespoints title '{name}'"
                      for i, name in enumerate(names))
    script = f"""set terminal svg size 720,440 dynamic font 'sans,12' background rgb 'white'
set output '{svg}'
set title 'Time against input size (lines of numbers, output to /dev/null)'
set xlabel 'input size (MiB)'
set ylabel 'median wall time (ms)'
set key left top
set grid
plot {plots}
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    return svg


def markdown(args, rows, peaks, names, series, chart):
    lines = [f"Measured on {machine()}, {time.strftime('%Y-%m-%d')}; "
             f"{args.size} MiB inputs, {args.rounds} rounds, median of per-round ratios.", "",
             "| A | B | input | time A / time B | peak A (MiB) | peak B (MiB) |",
             "|---|---|---|---:|---:|---:|"]
    for a, b, kind, ratio, peak_a, peak_b in rows:
        a, b = a.replace("|", "\\|"), b.replace("|", "\\|")  # pipes inside table cells
        lines.append(f"| `{a}` | `{b}` | {kind} | {ratio:.2f} | {peak_a:.1f} | {peak_b:.1f} |")
    lines += ["", "| splitinput input | peak resident memory (MiB) |", "|---|---:|"]
    lines += [f"| {name} | {peak:.1f} |" for name, peak in peaks]
    lines += ["", "| MiB | " + " | ".join(f"{n} (ms)" for n in names) + " |",
              "|---:|" + "---:|" * len(names)]
    lines += [f"| {size} | " + " | ".join(f"{s * 1000:.1f}" for s in seconds) + " |"
              for size, seconds in series]
    if chart:
        lines += ["", f"![time against input size]({os.path.basename(chart)})"]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release"),
                        help="folder holding the built programs")
    parser.add_argument("--size", type=int, default=256, help="input MiB")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--out", default=os.path.join(HERE, "results"),
                        help="folder for report.md and the chart")
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench needs /usr/bin/time: apt-get install time")
    build_programs(args.bin)
    programs = tuple(os.path.abspath(os.path.join(args.bin, p))
                     for p in ("echoinput", "splitinput"))
    os.makedirs(args.out, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="bench.") as work:
        literal = os.path.join(work, "fgets_strtok")
        subprocess.run(["cc", "-O2", "-o", literal, os.path.join(HERE, "fgets_strtok.c")],
                       check=True)
        print("ratios:")
        rows = ratio_table(args, work, programs, literal)
        print("peaks:")
        peaks = peak_table(args, work, programs[1])
        for name, peak in peaks:
            print(f"  splitinput on {name}: {peak:.1f} MiB")
        print("time against size:")
        names, series = size_series(args, work, programs)
        for size, seconds in series:
            print(f"  {size:4} MiB: " + ", ".join(f"{n} {s * 1000:.1f} ms"
                                                for n, s in zip(names, seconds)))
        chart = draw_chart(names, series, args.out)

    report = os.path.join(args.out, "report.md")
    with open(report, "w") as f:
        f.write(markdown(args, rows, peaks, names, series, chart))
    print(f"report: {report}")


if __name__ == "__main__":
    main()
