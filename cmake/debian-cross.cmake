# SPDX-License-Identifier: MIT
# What every cross build with Debian's cross compilers (g++-TRIPLET) shares;
# the toolchain file of each target sets cross_triplet, cross_processor and,
# where its programs run under qemu-user, cross_emulator, then includes this.
# CI reads what else it needs from lines of its opening comment:
#   # Debian: 13          the Debian release whose tools it needs (else 12)
#   # Packages: a b c     Debian packages it needs beyond g++-<triplet>
#   # Runs where: ...     what a machine needs to run its programs, when
#                         not every machine that builds them can; CI then
#                         builds it anywhere and runs its suite there only
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(cross_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator} -L /usr/${cross_triplet})
endif()
