# SPDX-License-Identifier: MIT
# 32-bit little-endian MIPS (Debian's mipsel), run under qemu-mipsel; it traps
# on a misaligned load.
set(cross_triplet mipsel-linux-gnu)
set(cross_processor mips)
set(cross_emulator qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
