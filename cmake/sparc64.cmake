# SPDX-License-Identifier: MIT
# 64-bit big-endian SPARC (Debian's sparc64, a port), run under qemu-sparc64;
# it traps on a misaligned load.
set(cross_triplet sparc64-linux-gnu)
set(cross_processor sparc64)
set(cross_emulator qemu-sparc64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
