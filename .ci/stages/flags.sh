# SPDX-License-Identifier: MIT
# What: the caller's compiler flags reach the build
build=$(mktemp -d)
CXXFLAGS="-DCALLERS_OWN_FLAG" cmake --preset release -B "$build" > /dev/null
grep -q '^CMAKE_CXX_FLAGS:STRING=-DCALLERS_OWN_FLAG$' "$build/CMakeCache.txt" ||
  fail "CXXFLAGS did not reach CMAKE_CXX_FLAGS"
rm -rf "$build"
