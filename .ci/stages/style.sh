# SPDX-License-Identifier: MIT
# What: the code follows .clang-format, and clang-tidy (.clang-tidy) finds nothing in the programs and the tests
sources=$(git ls-files '*.c' '*.cpp' '*.h')
note "clang-format $(clang-format --version | sed -n 's/.*version \([0-9.]*\).*/\1/p')"
# shellcheck disable=SC2086  # one word a file, none with a blank
clang-format --dry-run --Werror $sources || fail "the code does not follow .clang-format (clang-format -i fixes it)"
note "clang-tidy over the programs and the tests, as clang compiles them"
build=$(mktemp -d)
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
# The path-sensitive analyzer doubles the time of a run over the tests, whose
# faults show as failing tests anyway: it looks at the programs alone.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -checks=-clang-analyzer-* "$(pwd)/tests/" \
  > "$build/tidy.log" 2>&1 || { cat "$build/tidy.log"; fail "clang-tidy has findings in the tests"; }
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$(pwd)/(echoinput|splitinput)/" \
  > "$build/tidy.log" 2>&1 || { cat "$build/tidy.log"; fail "clang-tidy has findings in the programs"; }
rm -rf "$build"
