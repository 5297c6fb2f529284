# SPDX-License-Identifier: MIT
# 32-bit x86 (Debian's i386), run under qemu-i386. The guest's loader would
# otherwise read the host's /etc/ld.so.cache and load the host's 32-bit C
# library (libc6-i386) beside the cross one, and the child of a fork then
# loops for ever; the library path keeps it to the cross libraries.
set(cross_triplet i686-linux-gnu)
set(cross_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu
    -E LD_LIBRARY_PATH=/usr/i686-linux-gnu/lib)
