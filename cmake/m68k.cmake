# SPDX-License-Identifier: MIT
# Motorola 68000, 32-bit big-endian, which aligns int and pointers to 2 bytes
# (Debian's m68k, a port), run under qemu-m68k.
set(cross_triplet m68k-linux-gnu)
set(cross_processor m68k)
set(cross_emulator qemu-m68k)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
