#!/usr/bin/env python3
"""Times echoinput and splitinput against standard tools on large inputs.

Each comparison runs its two commands in turn, round after round, and
reports the median of the per-round time ratios, so that drift in the
machine's speed cancels out. Peak resident memory comes from /usr/bin/time (Debian package "time").
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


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
    """Median ratio of a's time to b's, and each one's largest peak."""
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


def peak_of(command, cwd):
    return run_once(command, cwd)[1] / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", default="build/release",
                        help="folder holding the built programs")
    parser.add_argument("--size", type=int, default=256, help="input MiB")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench needs /usr/bin/time: apt-get install time")
    echoinput = os.path.abspath(os.path.join(args.bin, "echoinput"))

    splitinput = os.path.abspath(os.path.join(args.bin, "splitinput"))
    size = args.size * MIB

    with tempfile.TemporaryDirectory(prefix="bench.") as work:
        literal = os.path.join(work, "fgets_strtok")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run(["cc", "-O2", "-o", literal,
                        os.path.join(here, "fgets_strtok.c")], check=True)

        def table(title, rows, cwd):
            print(f"\n{title}: {args.size} MiB, {args.rounds} rounds")
            print(f"{'A':36} {'B':36} {'A/B':>6} {'A MiB':>7} {'B MiB':>7}")
            for a, b in rows:
                ratio, peak_a, peak_b = compare(a, b, cwd, args.rounds)
                shown_a = a.replace(work + "/", "")
                shown_b = b.replace(work + "/", "")
                for path, name in ((echoinput, "echoinput"), (splitinput, "splitinput")):
                    shown_a, shown_b = shown_a.replace(path, name), shown_b.replace(path, name)
                print(f"{shown_a:36} {shown_b:36} {ratio:6.2f} "
                      f"{peak_a / 1024:7.1f} {peak_b / 1024:7.1f}")

        echo_dir = os.path.join(work, "bytes")
        os.mkdir(echo_dir)
        write_random_bytes(os.path.join(echo_dir, "input.txt"), size)
        table("echoinput, random bytes", [
            (f"{echoinput} > /dev/null", "cat input.txt > /dev/null"),
            (f"{echoinput} | cat > /dev/null", "cat input.txt | cat > /dev/null"),
        ], echo_dir)
        shutil.rmtree(echo_dir)

        numbers = os.path.join(work, "numbers")
        os.mkdir(numbers)
        write_numbers(os.path.join(numbers, "input.txt"), size)
        table("splitinput, lines of numbers", [
            (f"{splitinput} > /dev/null", "cat input.txt > /dev/null"),
            ("tr -s ' ' '\\n' < input.txt > /dev/null", f"{splitinput} > /dev/null"),
            (f"{literal} > /dev/null", f"{splitinput} > /dev/null"),
        ], numbers)
        shutil.rmtree(numbers)

        print(f"\nsplitinput peak resident memory, {args.size} MiB inputs")
        inputs = [("lines of numbers", None), ("one token", b"7"),
                  ("blanks only", b" "), ("newlines only", b"\n")]
        for name, byte in inputs:
            folder = os.path.join(work, "peak")
            os.mkdir(folder)
            if byte is None:
                write_numbers(os.path.join(folder, "input.txt"), size)
            else:
                write_repeated(os.path.join(folder, "input.txt"), byte, size)
            print(f"{name:20} {peak_of(splitinput + ' > /dev/null', folder):7.1f} MiB")
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
