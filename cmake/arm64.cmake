# SPDX-License-Identifier: MIT
# 64-bit Arm (Debian's arm64), run under qemu-aarch64.
set(cross_triplet aarch64-linux-gnu)
set(cross_processor aarch64)
set(cross_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
