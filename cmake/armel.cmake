# SPDX-License-Identifier: MIT
# 32-bit Arm with soft floating point (Debian's armel), run under qemu-arm.
set(cross_triplet arm-linux-gnueabi)
set(cross_processor armv5tel)
set(cross_emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
