# SPDX-License-Identifier: MIT
# What: each fuzzer for a bounded time
seconds=20
cmake --workflow --preset fuzz
for target in split stream failure_line; do
  found=$(mktemp -d)
  note "fuzzing $target for $seconds s"
  "build/fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -print_final_stats=1 "$found" "tests/fuzz/corpus/$target" 2>&1 | tail -n 4
  rm -rf "$found"
done
