# SPDX-License-Identifier: MIT
# SuperH SH-4, 32-bit little-endian (Debian's sh4, a port), run under
# qemu-sh4. Debian 13's cross compiler and qemu: Debian 12's qemu-sh4
# cannot run its programs.
# Debian: 13
set(cross_triplet sh4-linux-gnu)
set(cross_processor sh4)
set(cross_emulator qemu-sh4)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
