# SPDX-License-Identifier: MIT
# What: the suite built by clang, under the sanitizers, and with coverage; then run again and again in parallel, and with the clock a year ahead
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
# Nothing in the harness may need the clock: with it a year ahead of the
# file times (libfaketime, as reprotest's time variation preloads it), the
# suite passes as it does, and the time-stamp test runs, its program reading
# the same shifted clock.
note "the clang build's suite with the clock a year ahead, with $jobs jobs"
faketime -f +1y ctest --test-dir build/clang --parallel "$jobs" --output-on-failure \
  > build/clang/faketime.log 2>&1 || { cat build/clang/faketime.log; fail "the suite failed a year ahead"; }
if grep -E 'StampIsLocalTimeInTheGivenZone .*Skipped' build/clang/faketime.log; then
  fail "the time-stamp test skipped a year ahead"
fi
echo "a year ahead: $(grep -E 'tests passed' build/clang/faketime.log)"
