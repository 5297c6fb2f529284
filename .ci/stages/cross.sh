# SPDX-License-Identifier: MIT
# What: the suite cross-built for every other Debian architecture
# The legs are the cross presets whose tools Debian 12 has. i386 runs
# directly on this kernel (where address-space limits bind the program),
# and so does x32 where the kernel has its system calls; the rest run
# under qemu-user. As many legs run side by side as there are 4 processors
# for, each with 4 jobs and its own log, shown once it ends.
# Not in a process substitution, whose failure would go unseen.
legs=$(cross_presets 12)
mapfile -t presets <<< "$legs"
side_by_side=$(( $(nproc) / 4 > 0 ? $(nproc) / 4 : 1 ))
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

# A leg: its workflow, or, for a target that not every machine runs (its
# toolchain file's `# Runs where:` line, for one the kernel runs directly),
# its build, then its suite if this machine runs a program built for it: a
# static one, so that the kernel alone is asked.
leg() {
  local needs probe=build/$1/runs-here
  needs=$(toolchain_line "$1" 'Runs where')
  if [ -z "$needs" ]; then
    cmake --workflow --preset "$1"
    return
  fi
  cmake --preset "$1" && cmake --build --preset "$1" || return
  printf 'int main(void) { return 0; }\n' |
    "$(cross_triplet "$1")-gcc" -static -x c -o "$probe" - || return
  if "$probe" 2> /dev/null; then
    ctest --preset "$1"
  else
    echo "built; not run: it needs a machine where $needs"
  fi
}

note "${presets[*]}, $side_by_side at a time"
logs=$(mktemp -d)
for ((first = 0; first < ${#presets[@]}; first += side_by_side)); do
  batch=("${presets[@]:first:side_by_side}")
  for preset in "${batch[@]}"; do
    (export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs; run_leg "$preset" leg "$preset") &
  done
  wait
  for preset in "${batch[@]}"; do
    report_leg "$preset"
  done
done
rm -rf "$logs"
[ ${#failed_legs[@]} -eq 0 ] || fail "the suite failed on: ${failed_legs[*]}"
