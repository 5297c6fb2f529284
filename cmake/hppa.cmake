# SPDX-License-Identifier: MIT
# 32-bit big-endian PA-RISC (Debian's hppa, a port), run under qemu-hppa.
set(cross_triplet hppa-linux-gnu)
set(cross_processor parisc)
set(cross_emulator qemu-hppa)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
