# SPDX-License-Identifier: MIT
# What: the kernel tests alone run every line of each kernel this processor runs, and the model test every line of the AVX-512 kernel
# A kernel whose tests no longer reach one of its modes (a retuned
# threshold, say) still passes them all; only the lines it never ran show
# it. Each test program runs alone on the coverage build, and gcovr reads
# that program's counts alone.
cmake --preset coverage > /dev/null
cmake --build --preset coverage --target split_test split_avx512_model_test > /dev/null
objects=build/coverage/tests/CMakeFiles

# The kernel headers that test program $1 must run every line of ($2...),
# checked from its counts alone.
every_line() {
  local program=$1 filters=()
  shift
  for header in "$@"; do filters+=(--filter "$header"); done
  find "$objects/$program.dir" -name '*.gcda' -delete
  "build/coverage/tests/$program" > "build/coverage/$program.log" 2>&1 ||
    { cat "build/coverage/$program.log"; fail "$program failed"; }
  gcovr --root . "${filters[@]}" --txt - --fail-under-line 100 "$objects/$program.dir" ||
    fail "$program leaves lines of ${*} unrun (the Missing column above)"
}

# The headers of the kernels this processor runs: those whose tests ran
# and did not skip. Each kernel's function is what split_piece calls for
# it (split.h), defined in one header of kernels/.
listed=$(build/coverage/tests/split_test --gtest_list_tests --gtest_filter='Kernels/*' |
         sed -n 's|^  [A-Za-z]*/\([a-z0-9_]*\) .*|\1|p' | sort -u)
skipped=$(build/coverage/tests/split_test --gtest_filter='Kernels/*' 2>&1 |
          sed -n 's|^\[  SKIPPED \] Kernels/KernelCases\.[A-Za-z]*/\([a-z0-9_]*\)$|\1|p' | sort -u)
headers=()
for kernel in $(comm -23 <(echo "$listed") <(echo "$skipped")); do
  [ "$kernel" = scalar ] && continue
  function=$(awk -v kernel="$kernel" '/^inline size_t$/ { getline; inside = /^split_piece\(/ }
             inside && $0 ~ "case Kernel::" kernel ":" { getline; sub(/.*return /, ""); sub(/\(.*/, ""); print; exit }' \
             splitinput/src/split.h)
  header=$(grep -lE "(^|[[:space:])])$function\(const unsigned char" splitinput/src/kernels/*.h || true)
  [ -n "$function" ] && [ -n "$header" ] || fail "no header defines the $kernel kernel (split_piece calls '$function')"
  headers+=("$header")
done
[ ${#headers[@]} -gt 0 ] || fail "no kernel but the scalar loop ran: $listed"
headers=($(printf '%s\n' "${headers[@]}" | sort -u))
note "split_test alone, over ${headers[*]}${skipped:+ (skipped here: $(echo $skipped))}"
every_line split_test "${headers[@]}"
note "split_avx512_model_test alone, over splitinput/src/kernels/avx512.h"
every_line split_avx512_model_test splitinput/src/kernels/avx512.h
