# SPDX-License-Identifier: MIT
# What: each fuzzer for a bounded time
seconds=20
cmake --workflow --preset fuzz
# Seeds far larger than the committed corpus, made here and not kept, so that
# the streaming loop meets its own block and piece boundaries (256 KiB,
# split_sizes.h) many times over: lines of numbers, a long token, random bytes.
large_seeds=$(mktemp -d)
python3 - "$large_seeds" <<'PY'
import os, random, sys
rng = random.Random(7)
def lines(n):
    out = []
    size = 0
    while size < n:
        line = " " * rng.randrange(3) + "  ".join(str(rng.randrange(10**6)) for _ in range(rng.randrange(1, 9))) + "\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()
seeds = {"lines-1m": lines(1 << 20), "lines-4m": lines(4 << 20),
         "token-2m": b"x" * (2 << 20) + b" y\n",
         "random-3m": bytes(rng.randrange(256) for _ in range(3 << 20))}
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
PY
for target in split stream failure_line; do
  found=$(mktemp -d)
  options=(-max_len=4096)
  corpora=("tests/fuzz/corpus/$target")
  if [ "$target" = stream ]; then
    options=(-max_len=$((5 << 20)) -len_control=0 -rss_limit_mb=4096)
    corpora+=("$large_seeds")
  fi
  note "fuzzing $target for $seconds s"
  "build/fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" "${options[@]}" \
    -print_final_stats=1 "$found" "${corpora[@]}" 2>&1 | tail -n 4
  rm -rf "$found"
done
rm -rf "$large_seeds"
