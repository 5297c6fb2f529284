# SPDX-License-Identifier: MIT
# What: the suite built by clang, under the sanitizers, and with coverage
for preset in clang sanitize coverage; do
  note "$preset"
  cmake --workflow --preset "$preset"
done
