# SPDX-License-Identifier: MIT
# 64-bit RISC-V (Debian's riscv64), run under qemu-riscv64.
set(cross_triplet riscv64-linux-gnu)
set(cross_processor riscv64)
set(cross_emulator qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
