# SPDX-License-Identifier: MIT
# What: the suite cross-built for sh4 and loong64 with Debian 13's tools
# Debian 12 has no cross compiler for loong64, and its qemu-sh4 cannot run
# an sh4 program; Debian 13 has both. So these two legs run in a minimal
# Debian 13 chroot, on a fresh clone, one after the other with every
# processor.
require_root "the cross13 stage (it builds a chroot)"
presets=(sh4 loong64)
chroot_parent
fs=$chroots/trixie
note "a minimal Debian trixie: the cross compilers, qemu-user, GoogleTest's sources, groff"
make_chroot trixie "$fs" \
  git,cmake,make,googletest,groff-base,qemu-user,g++-sh4-linux-gnu,g++-loongarch64-linux-gnu
in_chroot "$fs" sh -c 'git clone -q /mnt/origin /root/inputtools && qemu-sh4 --version | head -n 1' ||
  fail "the fresh clone in the Debian 13 chroot failed"
logs=$(mktemp -d)
for preset in "${presets[@]}"; do
  note "$preset"
  run_leg "$preset" in_chroot "$fs" sh -c 'cd /root/inputtools && cmake --workflow --preset "$1"' \
    sh "$preset"
  report_leg "$preset"
done
rm -rf "$logs"
[ ${#failed_legs[@]} -eq 0 ] || fail "the suite failed on: ${failed_legs[*]}"
