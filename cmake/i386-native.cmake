# SPDX-License-Identifier: MIT
# 32-bit x86 (Debian's i386) built by the cross compiler and run directly
# by the x86-64 kernel, with the host's 32-bit libraries: no emulator, so
# the programs meet the kernel's 32-bit interface as a user's would,
# address-space limits included.
# Packages: libc6-i386 lib32stdc++6 lib32gcc-s1
set(cross_triplet i686-linux-gnu)
set(cross_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
