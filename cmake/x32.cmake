# SPDX-License-Identifier: MIT
# x86-64 with 32-bit pointers (Debian's x32, a port), run directly by the
# x86-64 kernel with the host's x32 libraries. qemu-user has no x32, and a
# kernel runs x32 programs only if built with its system calls
# (CONFIG_X86_X32_ABI), which Debian's kernel has but leaves off unless
# booted with syscall.x32=y.
# Packages: libc6-x32 libx32stdc++6 libx32gcc-s1
# Runs where: the kernel has x32 system calls
set(cross_triplet x86_64-linux-gnux32)
set(cross_processor x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
