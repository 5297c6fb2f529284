# SPDX-License-Identifier: MIT
# IBM Z, 64-bit and big-endian (Debian's s390x), run under qemu-s390x.
set(cross_triplet s390x-linux-gnu)
set(cross_processor s390x)
set(cross_emulator qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
