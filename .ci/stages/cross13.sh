# SPDX-License-Identifier: MIT
# What: the suite cross-built for the architectures that need Debian 13's tools
# The legs are the cross presets whose toolchain file says `# Debian: 13`:
# Debian 12 has no cross compiler for loong64, and its qemu-sh4 cannot run
# an sh4 program; Debian 13 has both. So these legs run in a minimal
# Debian 13 chroot, on a fresh clone, one after the other with every
# processor.
require_root "the cross13 stage (it builds a chroot)"
# Not in a process substitution, whose failure would go unseen.
legs=$(cross_presets 13)
mapfile -t presets <<< "$legs"
[ ${#presets[@]} -gt 0 ] || fail "no cross preset needs Debian 13"
include=git,cmake,make,googletest,groff-base,qemu-user
for preset in "${presets[@]}"; do
  # Each runs its whole workflow, under qemu.
  [ -z "$(toolchain_line "$preset" 'Runs where')" ] ||
    fail "$preset runs only on some machines, which this stage does not handle"
  for package in $(cross_packages "$preset"); do
    include+=,$package
  done
done
chroot_parent
fs=$chroots/trixie
note "a minimal Debian trixie with ${include//,/ }"
make_chroot trixie "$fs" "$include"
in_chroot "$fs" sh -c 'git clone -q /mnt/origin /root/inputtools && dpkg-query -W qemu-user' ||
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
