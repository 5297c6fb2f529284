# SPDX-License-Identifier: MIT
# What: the suite cross-built for every other Debian architecture
# i386 runs directly on this kernel (where address-space limits bind the
# program), the rest under qemu-user. As many legs run side by side as
# there are 4 processors for, each with 4 jobs and its own log, shown once
# it ends.
presets=(arm64 i386-native armhf armel s390x ppc64el riscv64 mips64el mipsel powerpc sparc64 hppa
         m68k alpha)
side_by_side=$(( $(nproc) / 4 > 0 ? $(nproc) / 4 : 1 ))
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
note "${presets[*]}, $side_by_side at a time"
logs=$(mktemp -d)
for ((first = 0; first < ${#presets[@]}; first += side_by_side)); do
  batch=("${presets[@]:first:side_by_side}")
  for preset in "${batch[@]}"; do
    run_leg "$preset" env CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs \
      cmake --workflow --preset "$preset" &
  done
  wait
  for preset in "${batch[@]}"; do
    report_leg "$preset"
  done
done
rm -rf "$logs"
[ ${#failed_legs[@]} -eq 0 ] || fail "the suite failed on: ${failed_legs[*]}"
