# SPDX-License-Identifier: MIT
# What: install from Debian's packages the tools this machine lacks
install_missing build-essential cmake debhelper git groff-base libgtest-dev googletest tzdata \
  lintian devscripts mmdebstrap autopkgtest python3 time libbenchmark-dev gcovr \
  clang clang-format clang-tidy qemu-user g++-aarch64-linux-gnu \
  g++-i686-linux-gnu libc6-i386 lib32stdc++6 lib32gcc-s1 g++-arm-linux-gnueabihf \
  g++-s390x-linux-gnu g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu g++-arm-linux-gnueabi \
  g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu g++-powerpc-linux-gnu g++-sparc64-linux-gnu \
  g++-hppa-linux-gnu g++-m68k-linux-gnu g++-alpha-linux-gnu
# The fuzzers' and sanitizers' runtime is the one of this machine's clang.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
