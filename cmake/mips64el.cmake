# SPDX-License-Identifier: MIT
# 64-bit little-endian MIPS (Debian's mips64el), run under qemu-mips64el; it
# traps on a misaligned load.
set(cross_triplet mips64el-linux-gnuabi64)
set(cross_processor mips64)
set(cross_emulator qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
