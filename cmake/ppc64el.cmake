# SPDX-License-Identifier: MIT
# 64-bit little-endian POWER (Debian's ppc64el), run under qemu-ppc64le.
set(cross_triplet powerpc64le-linux-gnu)
set(cross_processor ppc64le)
set(cross_emulator qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
