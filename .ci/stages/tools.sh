# SPDX-License-Identifier: MIT
# What: install from Debian's packages the tools this machine lacks
install_missing build-essential cmake debhelper git groff-base libgtest-dev googletest tzdata \
  lintian devscripts mmdebstrap autopkgtest python3 time libbenchmark-dev gcovr faketime \
  clang clang-format clang-tidy qemu-user
# The fuzzers' and sanitizers' runtime is the one of this machine's clang.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
# Each cross leg that runs on this Debian 12 machine needs its compiler and
# what else its toolchain file names (the cross13 legs bring theirs into
# their chroot).
legs=$(cross_presets 12)
cross=()
for preset in $legs; do
  read -r -a packages <<< "$(cross_packages "$preset")"
  cross+=("${packages[@]}")
done
install_missing "${cross[@]}"
