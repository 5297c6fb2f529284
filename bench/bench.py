#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Benchmark report for echoinput and splitinput.

Builds the Release programs if needed (in their own build, without the
tests), makes its inputs from fixed seeds, and times each comparison
interleaved (ours, theirs, ours, theirs, ...) over several rounds, so that
drift in the machine's speed cancels out; the figure given is the median of
the per-round ratios, always ours / theirs. The time of starting a process
(a run of `true`, timed the same way) is taken off every time. Peak resident
memory comes from /usr/bin/time (Debian package "time"). When the kernel
benchmark is built (cmake --workflow --preset bench) its figures are added.
Writes a Markdown report and, when gnuplot is installed, an SVG chart of
throughput against input size.

    python3 bench/bench.py                       # 256 MiB inputs, 7 rounds
    python3 bench/bench.py --size 64 --rounds 5 --cpu 3
    python3 bench/bench.py --earlier /path/to/older/build   # ours against it
"""

import argparse
import json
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


class Runner:
    """Times shell commands in a folder, optionally on one processor."""

    def __init__(self, cpu):
        self.prefix = ["taskset", "-c", str(cpu)] if cpu is not None else []
        self.start_up = 0.0

    def once(self, command, cwd, whole=False):
        """Wall seconds (start-up taken off unless whole) and peak resident KiB."""
        # The peak comes from /usr/bin/time, whose child starts small: a child of
        # this script would inherit the script's own peak through fork or vfork.
        report = os.path.join(cwd, "..", "peak.kib")
        start = time.perf_counter()
        result = subprocess.run(self.prefix + ["/usr/bin/time", "-f", "%M", "-o", report,
                                               "/bin/sh", "-c", command], cwd=cwd,
                                stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit(f"command failed ({result.returncode}): {command}")
        with open(report) as f:
            peak = int(f.read().split()[-1])
        return (elapsed if whole else max(elapsed - self.start_up, 1e-6)), peak

    def measure_start_up(self, cwd, rounds):
        self.start_up = statistics.median(self.once("true", cwd, whole=True)[0]
                                          for _ in range(rounds * 3))

    def compare(self, ours, theirs, cwd, rounds):
        """Quartiles of the ratio of our time to theirs, round by round, and each one's
        largest peak in KiB."""
        self.once(ours, cwd)
        self.once(theirs, cwd)
        ratios, peak_ours, peak_theirs = [], 0, 0
        for _ in range(rounds):
            t_ours, m_ours = self.once(ours, cwd)
            t_theirs, m_theirs = self.once(theirs, cwd)
            ratios.append(t_ours / t_theirs)
            peak_ours, peak_theirs = max(peak_ours, m_ours), max(peak_theirs, m_theirs)
        return quartiles(ratios), peak_ours, peak_theirs


    def rounds(self, commands, cwd, rounds):
        """Each command's time in each round, the commands run in turn round after
        round: one list of times per round."""
        for command in commands:
            self.once(command, cwd)
        return [[self.once(command, cwd)[0] for command in commands] for _ in range(rounds)]


def quartiles(values):
    """First quartile, median and third quartile (all three the value, for one)."""
    if len(values) < 2:
        return (values[0],) * 3
    q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, median, q3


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


INPUTS = {
    "lines of numbers": write_numbers,
    "one token": lambda p, s: write_repeated(p, b"7", s),
    "random bytes": write_random_bytes,
    "blanks only": lambda p, s: write_repeated(p, b" ", s),
    "newlines only": lambda p, s: write_repeated(p, b"\n", s),
}


def folder_with_input(work, name, kind, size):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    INPUTS[kind](os.path.join(folder, "input.txt"), size)
    return folder


def build_programs(bin_dir):
    """Builds the programs, and the kernel benchmark, where bin_dir lacks them: through
    the bench preset for its own folder, otherwise a Release build there."""
    if all(os.access(os.path.join(bin_dir, p), os.X_OK) for p in ("echoinput", "splitinput")):
        return
    print(f"building the Release programs in {bin_dir}")
    if os.path.abspath(bin_dir) == os.path.join(ROOT, "build", "bench"):
        subprocess.run(["cmake", "--workflow", "--preset", "bench"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        return
    subprocess.run(["cmake", "-S", ROOT, "-B", bin_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", bin_dir, "--target", "echoinput", "splitinput"],
                   check=True, stdout=subprocess.DEVNULL)


def kernel_program(bin_dir):
    return os.path.join(bin_dir, "bench", "kernel_bench")


def chosen_kernel(bin_dir):
    """The kernel splitinput picks here: the fastest that runs, which the kernel
    benchmark lists last; None where it is not built."""
    program = kernel_program(bin_dir)
    if not os.access(program, os.X_OK):
        return None
    listed = [name.split("/")[0] for name in
              subprocess.run([program, "--benchmark_list_tests"], check=True,
                             capture_output=True, text=True).stdout.split()
              if not name.startswith(("offset", "placed/"))]
    return listed[-1] if listed else None


def build_name(bin_dir):
    """What a build folder was built from: the version of its source tree (packaging/version
    there, where it has one). Never the folder's path, which names this machine only."""
    source = None
    try:
        with open(os.path.join(bin_dir, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    source = line.split("=", 1)[1].strip()
    except OSError:
        pass
    version = os.path.join(source, "packaging", "version") if source else None
    if version and os.access(version, os.X_OK):
        result = subprocess.run([version], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.strip()
    return "a build of unknown version"


def machine(cpu):
    # The model name alone can be as vague as "AMD EPYC"; family and model tell
    # the generation, and the vector extensions what the kernels may use.
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    model = fields.get("model name", "unknown processor")
    if "cpu family" in fields:
        model += f" (family {fields['cpu family']}, model {fields.get('model', '?')})"
    flags = fields.get("flags", "").split()
    vectors = [f for f in ("avx2", "avx512bw", "avx512_vbmi2") if f in flags]
    if vectors:
        model += ", with " + ", ".join(vectors)
    pinned = f", pinned to processor {cpu}" if cpu is not None else ""
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}{pinned}"


def ratio_table(args, runner, work, programs, literal):
    """Rows of (ours, theirs, input, ratio, peak ours, peak theirs)."""
    echoinput, splitinput = programs
    split = f"{splitinput} > /dev/null"
    awk = "awk '{ for (i = 1; i <= NF; i++) print $i }'"
    groups = [
        ("random bytes", [
            (f"{echoinput} > /dev/null", "cat input.txt > /dev/null"),
            (f"{echoinput} | cat > /dev/null", "cat input.txt | cat > /dev/null"),
        ]),
        ("lines of numbers", [
            (f"{splitinput} | cat > /dev/null", "cat input.txt | cat > /dev/null"),
            (split, "tr -s ' ' '\\n' < input.txt > /dev/null"),
            (split, f"{awk} input.txt > /dev/null"),
            (split, f"{literal} > /dev/null"),
        ]),
    ]
    # splitinput > /dev/null against cat, and against the earlier build, on
    # each input are measured once, in the limit table, beside the floor
    # that explains them.
    rows = []
    for kind, pairs in groups:
        folder = folder_with_input(work, "ratios", kind, args.size * MIB)
        for ours, theirs in pairs:
            ratio, peak_ours, peak_theirs = runner.compare(ours, theirs, folder, args.rounds)
            rows.append((shorten(ours, work, programs, args.earlier),
                         shorten(theirs, work, programs, args.earlier),
                         kind, ratio, peak_ours / 1024, peak_theirs / 1024))
            print(f"  {rows[-1][0]}  /  {rows[-1][1]} ({kind}): {ratio[1]:.2f} "
                  f"({ratio[0]:.2f} to {ratio[2]:.2f})", flush=True)
        shutil.rmtree(folder)
    return rows


def shorten(command, work, programs, earlier):
    if earlier:
        command = command.replace(os.path.join(os.path.abspath(earlier), "splitinput"),
                                  "earlier-splitinput")
    for path in programs:
        command = command.replace(path, os.path.basename(path))
    return command.replace(work + "/", "")


def peak_table(args, runner, work, splitinput):
    rows = []
    for kind in ("lines of numbers", "one token", "random bytes", "blanks only", "newlines only"):
        folder = folder_with_input(work, "peak", kind, args.size * MIB)
        rows.append((kind, runner.once(f"{splitinput} > /dev/null", folder)[1] / 1024))
        shutil.rmtree(folder)
    return rows


def size_series(args, runner, work, programs):
    """Median throughput (MiB/s) of each program and cat at each input size, or None
    where a run lasts less than two start-ups: start-up bound, the rest is noise."""
    echoinput, splitinput = programs
    commands = [("cat", "cat input.txt > /dev/null"),
                ("echoinput", f"{echoinput} > /dev/null"),
                ("splitinput", f"{splitinput} > /dev/null")]
    series = []
    for size in [s for s in (1, 2, 4, 8, 16, 32, 64, 128, 256) if s <= args.size]:
        folder = folder_with_input(work, "sizes", "lines of numbers", size * MIB)
        times = {name: [] for name, _ in commands}
        for _ in range(args.rounds):
            for name, command in commands:
                times[name].append(runner.once(command, folder, whole=True)[0])
        rates = []
        for name, _ in commands:
            whole = statistics.median(times[name])
            bound = whole < 2 * runner.start_up
            rates.append(None if bound else size / (whole - runner.start_up))
        series.append((size, rates))
        shutil.rmtree(folder)
    return [name for name, _ in commands], series


def kernel_figures(cpu, bin_dir):
    """Bytes per second (and cycles per 64 bytes, where counted) of each kernel and of
    memcpy per input, and of the kernels with the tokens buffer at other offsets, if
    the benchmark is built: ({name: {input: (bytes/s, cycles)}}, {name: {offset:
    {input: bytes/s}}})."""
    program = kernel_program(bin_dir)
    if not os.access(program, os.X_OK):
        print(f"the kernel benchmark is not built in {bin_dir} "
              "(cmake --workflow --preset bench builds it in build/bench): left out")
        return None
    prefix = ["taskset", "-c", str(cpu)] if cpu is not None else []
    result = subprocess.run(prefix + [program, "--benchmark_format=json",
                                      "--benchmark_repetitions=3",
                                      "--benchmark_report_aggregates_only=true"],
                            check=True, capture_output=True, text=True)
    figures, offsets = {}, {}
    for run in json.loads(result.stdout)["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        name = run["run_name"].split("/")[0]
        if name == "placed":
            # A form of its own at a fixed placement: named whole.
            name = "/".join(run["run_name"].split("/")[:2])
        if name.startswith("offset"):
            kernel = run["run_name"].split("/")[1]
            offsets.setdefault(kernel, {}).setdefault(int(name[len("offset"):]), {})[
                run["label"]] = run["bytes_per_second"]
        else:
            figures.setdefault(name, {})[run["label"]] = (run["bytes_per_second"],
                                                          run.get("cycles_per_64B"))
    return figures, offsets


KERNEL_INPUTS = {"lines of numbers": "number_lines", "one token": "one_token",
                 "random bytes": "random_bytes"}


def model_table(args, runner, work, splitinput, read_only, kernels, kernel):
    """For each input, splitinput's time against cat's beside what explains it, all
    measured in the same rounds: the floor (splitinput's reads alone) and the floor
    with a memcpy of each piece and its write (splitinput with a kernel as fast as
    memcpy, the least that any kernel which copies its output could take); then the
    model, the floor plus the input at the kernel's speed in one process, and the
    kernel speed that a ratio of 1.3 to cat would need. With --earlier, the earlier
    build runs in the same rounds, and each row gains the same against it, with the
    kernel speed that 0.9 of its time would need."""
    earlier = (os.path.join(os.path.abspath(args.earlier), "splitinput") if args.earlier
               else None)
    size = args.size * MIB
    rows = []
    for kind, label in KERNEL_INPUTS.items():
        folder = folder_with_input(work, "model", kind, args.size * MIB)
        commands = {"split": f"{splitinput} > /dev/null", "cat": "cat input.txt > /dev/null",
                    "read": read_only, "copy": f"{read_only} copy > /dev/null"}
        if earlier:
            commands["earlier"] = f"{earlier} > /dev/null"
        rounds = [dict(zip(commands, times))
                  for times in runner.rounds(list(commands.values()), folder, args.rounds)]
        shutil.rmtree(folder)
        speed = kernels[kernel][label][0] if kernels and kernel in kernels else None

        # Each figure is the median of its value round by round, as in the ratio
        # table, so that a drift in the machine's speed cancels out.
        def median(figure):
            return statistics.median(figure(t) for t in rounds)

        row = {"kind": kind, "measured": median(lambda t: t["split"] / t["cat"]),
               "floor": median(lambda t: t["read"] / t["cat"]),
               "copy": median(lambda t: t["copy"] / t["cat"]), "speed": speed,
               "model": (median(lambda t: (t["read"] + size / speed) / t["cat"])
                         if speed else None),
               "needed": needed_speed(size, median(lambda t: 1.3 * t["cat"] - t["read"]))}
        if earlier:
            row["earlier"] = {
                "measured": median(lambda t: t["split"] / t["earlier"]),
                "floor": median(lambda t: t["read"] / t["earlier"]),
                "copy": median(lambda t: t["copy"] / t["earlier"]),
                "needed": needed_speed(size, median(lambda t: 0.9 * t["earlier"] - t["read"]))}
        rows.append(row)
        print(f"  {kind}: splitinput / cat {row['measured']:.2f}, floor {row['floor']:.2f}, "
              f"with memcpy {row['copy']:.2f}"
              + (f", model {row['model']:.2f}" if speed else "")
              + (f"; against the earlier build {row['earlier']['measured']:.2f}, with memcpy "
                 f"{row['earlier']['copy']:.2f}" if earlier else ""), flush=True)
    return rows


def needed_speed(size, room):
    """The kernel speed that splits size bytes in room seconds; None when no kernel
    could, the floor alone taking that long."""
    return size / room if room > 0 else None


def ratio_cell(value):
    return "–" if value is None else f"{value:.2f}"


def speed_cell(value):
    return "out of reach" if value is None else f"{value / 1e9:.1f}"


def draw_chart(names, series, out_dir):
    data = os.path.join(out_dir, "throughput-vs-size.dat")
    with open(data, "w") as f:
        f.write("# MiB " + " ".join(names) + " (MiB/s, start-up taken off)\n")
        for size, rates in series:
            f.write(f"{size} " + " ".join("?" if r is None else f"{r:.1f}" for r in rates) + "\n")
    if shutil.which("gnuplot") is None:
        print("gnuplot is not installed (apt-get install gnuplot-nox): no chart drawn")
        return None
    if all(r is None for _, rates in series for r in rates):
        print("every size is start-up bound: no chart drawn")
        return None
    svg = os.path.join(out_dir, "throughput-vs-size.svg")
    plots = ", ".join(f"'{data}' using 1:{i + 2} with linespoints title '{name}'"
                      for i, name in enumerate(names))
    script = f"""set terminal svg size 720,440 dynamic font 'sans,12' background rgb 'white'
set output '{svg}'
set title 'Throughput against input size (lines of numbers, output to /dev/null)'
set xlabel 'input size (MiB)'
set ylabel 'MiB per second (start-up taken off)'
set logscale x 2
set yrange [0:*]
set datafile missing '?'
set key left top
set grid
plot {plots}
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    return svg


def echo_floor(args, work, helper):
    """How much longer than cat's way reading a file whole costs, in one process."""
    folder = folder_with_input(work, "floor", "random bytes", args.size * MIB)
    prefix = ["taskset", "-c", str(args.cpu)] if args.cpu is not None else []
    result = subprocess.run(prefix + [helper, os.path.join(folder, "input.txt")], check=True,
                            capture_output=True, text=True)
    shutil.rmtree(folder)
    fresh, mapped = (float(x) for x in result.stdout.split())
    return fresh, mapped


def echo_note(floor, rows):
    fresh, mapped = floor
    ratio = next(r[3][1] for r in rows if r[0].startswith("echoinput >"))
    return (f"echoinput's floor, measured here in one process: reading the file whole into "
            f"fresh memory takes {fresh:.2f} times as long as reading it through one small "
            f"buffer as cat does, since the kernel clears every new page before the copy "
            f"fills it; a private mapping of the file made resident takes {mapped:.2f} times. "
            f"echoinput's {ratio:.2f} times cat above, for whole processes, is to be read "
            f"against that floor.")


def markdown(args, start_up, rows, floor, peaks, names, series, chart, kernels, kernel, model):
    chosen = f"; splitinput's kernel here: {kernel}" if kernel else ""
    lines = [f"Measured on {machine(args.cpu)}{chosen}, {time.strftime('%Y-%m-%d')}; "
             f"{args.size} MiB inputs, {args.rounds} rounds, median of per-round ratios "
             f"with the quartiles beside it. "
             f"Every ratio is ours / theirs: below 1, ours is faster. The time of starting "
             f"a process ({start_up * 1000:.1f} ms) is taken off every time. Ours is "
             f"{build_name(args.bin)}"
             + (f"; the earlier build is {build_name(args.earlier)}" if args.earlier else "")
             + ". splitinput against cat, and against the earlier build, on each input is in "
             "the limit table below, where it is measured beside what explains it.", "",
             "| ours | theirs | input | time ours / theirs | quartiles | peak ours (MiB) "
             "| peak theirs (MiB) |",
             "|---|---|---|---:|---:|---:|---:|"]
    for ours, theirs, kind, ratio, peak_ours, peak_theirs in rows:
        ours, theirs = ours.replace("|", "\\|"), theirs.replace("|", "\\|")  # inside cells
        lines.append(f"| `{ours}` | `{theirs}` | {kind} | {ratio[1]:.2f} | "
                     f"{ratio[0]:.2f}–{ratio[2]:.2f} | {peak_ours:.1f} | {peak_theirs:.1f} |")
    lines += ["", echo_note(floor, rows)]
    lines += ["", "| splitinput input | peak resident memory (MiB) |", "|---|---:|"]
    lines += [f"| {name} | {peak:.1f} |" for name, peak in peaks]
    if kernels:
        figures, offsets = kernels
        inputs = list(next(iter(figures.values())).keys())
        counted = any(c is not None for by_input in figures.values() for _, c in by_input.values())
        lines += ["", "Kernels in one process at the program's layout (GB/s of input, median of "
                  "3: each block of a read copied untimed into the page-aligned block buffer, "
                  "split in the program's pieces into the tokens buffer at its offset; memcpy "
                  "of the same pieces as the yardstick" + ("; cycles per 64 bytes after the "
                  "slash" if counted else "; the cycle counter cannot be read here") + "):", "",
                  "| kernel | " + " | ".join(inputs) + " |",
                  "|---|" + "---:|" * len(inputs)]
        for name, by_input in figures.items():
            cells = []
            for i in inputs:
                rate, cycles = by_input[i]
                cells.append(f"{rate / 1e9:.2f}" + (f" / {cycles:.1f}" if cycles else ""))
            lines.append(f"| {name} | " + " | ".join(cells) + " |")
        for name, by_offset in offsets.items():
            offset_inputs = list(next(iter(by_offset.values())).keys())
            lines += ["", f"The {name} kernel with the tokens buffer at other offsets from a "
                      "page (GB/s):", "",
                      "| offset | " + " | ".join(offset_inputs) + " |",
                      "|---:|" + "---:|" * len(offset_inputs)]
            for offset in sorted(by_offset):
                lines.append(f"| {offset} | " + " | ".join(
                    f"{by_offset[offset][i] / 1e9:.2f}" for i in offset_inputs) + " |")
    if model:
        lines += ["", "Where the limit is: splitinput's time against cat's, beside what "
                  "explains it, measured in the same rounds (each the median of its value "
                  "round by round): the floor, splitinput's reads alone (the same blocks "
                  "into the same buffer, nothing written), and the floor with each piece "
                  "copied by memcpy to where splitinput puts its tokens and written, which is "
                  "splitinput with a kernel as fast as memcpy, the least that any kernel which "
                  "copies its output could take. Then the model, (floor + input / kernel "
                  f"speed) / cat, with the {kernel} kernel's speed above, and the kernel speed "
                  "that a ratio of 1.3 to cat would need.", "",
                  "| input | splitinput / cat | floor / cat | with memcpy / cat | kernel (GB/s) "
                  "| model | kernel for 1.3 (GB/s) |",
                  "|---|---:|---:|---:|---:|---:|---:|"]
        for row in model:
            speed = "–" if row["speed"] is None else f"{row['speed'] / 1e9:.2f}"
            lines.append(f"| {row['kind']} | {row['measured']:.2f} | {row['floor']:.2f} | "
                         f"{row['copy']:.2f} | {speed} | {ratio_cell(row['model'])} | "
                         f"{speed_cell(row['needed'])} |")
        if "earlier" in model[0]:
            lines += ["", "The same against the earlier build, run in the same rounds, with "
                      "the kernel speed that 0.9 of its time would need:", "",
                      "| input | splitinput / earlier | floor / earlier | with memcpy / earlier "
                      "| kernel for 0.9 (GB/s) |",
                      "|---|---:|---:|---:|---:|"]
            for row in model:
                e = row["earlier"]
                lines.append(f"| {row['kind']} | {e['measured']:.2f} | {e['floor']:.2f} | "
                             f"{e['copy']:.2f} | {speed_cell(e['needed'])} |")
    lines += ["", "| MiB | " + " | ".join(f"{n} (MiB/s)" for n in names) + " |",
              "|---:|" + "---:|" * len(names)]
    lines += [f"| {size} | " + " | ".join("start-up bound" if r is None else f"{r:.0f}"
                                         for r in rates) + " |"
              for size, rates in series]
    lines += ["", "Start-up is taken off here too; where a run lasts less than two "
              "start-ups its figure would be mostly noise, and it is left out as start-up "
              "bound."]
    if chart:
        lines += ["", f"![throughput against input size]({os.path.basename(chart)})"]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bench"),
                        help="folder holding the built programs (built there if missing)")
    parser.add_argument("--size", type=int, default=256, help="input MiB, 1 or more")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int, help="run every command on this processor")
    parser.add_argument("--earlier", help="folder of another splitinput build to compare with")
    parser.add_argument("--skip-kernels", action="store_true",
                        help="leave out the kernel benchmark's figures (about a minute)")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "bench-results"),
                        help="folder for report.md and the chart")
    args = parser.parse_args()
    if args.size < 1:
        sys.exit("--size must be 1 MiB or more: below that a run is mostly the start of a "
                 "process, and the ratios would measure that")
    if args.rounds < 1:
        sys.exit("--rounds must be 1 or more")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench needs /usr/bin/time: apt-get install time")
    if args.cpu is not None and shutil.which("taskset") is None:
        sys.exit("--cpu needs taskset (package util-linux)")
    build_programs(args.bin)
    programs = tuple(os.path.abspath(os.path.join(args.bin, p))
                     for p in ("echoinput", "splitinput"))
    os.makedirs(args.out, exist_ok=True)
    runner = Runner(args.cpu)

    with tempfile.TemporaryDirectory(prefix="bench.") as work:
        literal, helper = os.path.join(work, "fgets_strtok"), os.path.join(work, "fresh_copy")
        read_only = os.path.join(work, "read_only")
        for program in (literal, helper):
            subprocess.run(["cc", "-O2", "-o", program,
                            os.path.join(HERE, os.path.basename(program) + ".c")], check=True)
        # It reads in splitinput's sizes, from the header the program takes them from.
        subprocess.run(["c++", "-std=c++20", "-O2", "-I", os.path.join(ROOT, "splitinput", "src"),
                        "-o", read_only, os.path.join(HERE, "read_only.cpp")], check=True)
        os.mkdir(os.path.join(work, "empty"))
        runner.measure_start_up(os.path.join(work, "empty"), args.rounds)
        print(f"start-up: {runner.start_up * 1000:.1f} ms, taken off every time")
        print("ratios (ours / theirs):")
        rows = ratio_table(args, runner, work, programs, literal)
        floor = echo_floor(args, work, helper)
        print(f"  reading whole into fresh memory / through a small buffer, in one process: "
              f"{floor[0]:.2f} (a resident private mapping: {floor[1]:.2f})")
        print("peaks:")
        peaks = peak_table(args, runner, work, programs[1])
        for name, peak in peaks:
            print(f"  splitinput on {name}: {peak:.1f} MiB")
        print("throughput against size:")
        names, series = size_series(args, runner, work, programs)
        for size, rates in series:
            print(f"  {size:4} MiB: " + ", ".join(
                f"{n} " + ("start-up bound" if r is None else f"{r:.0f} MiB/s")
                for n, r in zip(names, rates)))
        chart = draw_chart(names, series, args.out)
        kernels = None if args.skip_kernels else kernel_figures(args.cpu, args.bin)
        kernel = chosen_kernel(args.bin)
        print("where the limit is:")
        model = model_table(args, runner, work, programs[1], read_only,
                            kernels[0] if kernels else None, kernel)

    report = os.path.join(args.out, "report.md")
    with open(report, "w") as f:
        f.write(markdown(args, runner.start_up, rows, floor, peaks, names, series, chart,
                         kernels, kernel, model))
    print(f"report: {report}")


if __name__ == "__main__":
    main()
