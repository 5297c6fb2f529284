# SPDX-License-Identifier: MIT
# 32-bit Arm with hardware floating point (Debian's armhf), run under qemu-arm.
set(cross_triplet arm-linux-gnueabihf)
set(cross_processor armv7l)
set(cross_emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
