# SPDX-License-Identifier: MIT
# 32-bit big-endian POWER (Debian's powerpc, a port), run under qemu-ppc.
set(cross_triplet powerpc-linux-gnu)
set(cross_processor ppc)
set(cross_emulator qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
