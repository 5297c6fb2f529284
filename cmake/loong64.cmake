# SPDX-License-Identifier: MIT
# 64-bit LoongArch (Debian's loong64, a port), run under qemu-loongarch64;
# Debian 13's cross compiler, which Debian 12 lacks.
# Debian: 13
set(cross_triplet loongarch64-linux-gnu)
set(cross_processor loongarch64)
set(cross_emulator qemu-loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
