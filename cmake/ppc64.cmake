# SPDX-License-Identifier: MIT
# 64-bit big-endian POWER (Debian's ppc64, a port), run under qemu-ppc64.
set(cross_triplet powerpc64-linux-gnu)
set(cross_processor ppc64)
set(cross_emulator qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
