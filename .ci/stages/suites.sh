# SPDX-License-Identifier: MIT
# What: the suite built by clang, under the sanitizers, and with coverage; then run again and again in parallel
for preset in clang sanitize coverage; do
  note "$preset"
  cmake --workflow --preset "$preset"
done
# A race between test processes (over their folders, say) shows only now
# and then: the whole suite, several times in a row, with four times as
# many jobs as there are processors. Each run takes seconds.
jobs=$((4 * $(nproc)))
runs=5
note "the clang build's suite $runs times in a row, with $jobs jobs"
for ((run = 1; run <= runs; run++)); do
  ctest --test-dir build/clang --parallel "$jobs" --output-on-failure > "build/clang/repeat.log" 2>&1 ||
    { cat build/clang/repeat.log; fail "run $run of $runs failed"; }
  echo "run $run: $(grep -E 'tests passed' build/clang/repeat.log)"
done
