# SPDX-License-Identifier: MIT
# 64-bit Alpha (Debian's alpha, a port), run under qemu-alpha.
set(cross_triplet alpha-linux-gnu)
set(cross_processor alpha)
set(cross_emulator qemu-alpha)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
