# SPDX-License-Identifier: MIT
# What: the benchmarks build and run (their figures mean nothing here)
cmake --workflow --preset bench
build/bench/bench/kernel_bench --benchmark_min_time=0.01 > /dev/null
out=$(mktemp -d)
# Against itself as the earlier build, so that those rows run too.
python3 bench/bench.py --size 1 --rounds 1 --skip-kernels --earlier build/bench --out "$out" > /dev/null
[ -s "$out/report.md" ] || fail "bench.py wrote no report"
rm -rf "$out"
