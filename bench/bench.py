#!/usr/bin/env python3
"""Times echoinput and splitinput against standard tools on large inputs.

Each comparison runs its two commands in turn, round after round, and
reports the median of the per-round time ratios, so that drift in the
machine's speed cancels out. Peak resident memory comes from wait4().
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


def run_once(command, cwd):
    """Wall seconds and peak resident KiB of one shell command."""
    start = time.perf_counter()
    proc = subprocess.Popen(["/bin/sh", "-c", command], cwd=cwd,
                            stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"command failed ({proc.returncode}): {command}")
    return elapsed, usage.ru_maxrss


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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", default="build/release",
                        help="folder holding the built programs")
    parser.add_argument("--size", type=int, default=256, help="input MiB")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    echoinput = os.path.abspath(os.path.join(args.bin, "echoinput"))

    with tempfile.TemporaryDirectory(prefix="bench.") as work:
        write_random_bytes(os.path.join(work, "input.txt"), args.size * MIB)
        rows = [
            ("echoinput > /dev/null", "cat input.txt > /dev/null"),
            ("echoinput | cat > /dev/null", "cat input.txt | cat > /dev/null"),
        ]
        print(f"{args.size} MiB input, {args.rounds} rounds, median ratios")
        print(f"{'command':34} {'vs':34} {'ratio':>6} {'peak MiB':>9}")
        for a, b in rows:
            ratio, peak, _ = compare(a.replace("echoinput", echoinput, 1), b,
                                     work, args.rounds)
            print(f"{a:34} {b:34} {ratio:6.2f} {peak / 1024:9.1f}")


if __name__ == "__main__":
    main()
