# SPDX-License-Identifier: MIT
# What: the Debian package built, tested and checked in chroots of Debian 12 and unstable
# Nothing is installed on this machine: each build runs in a minimal chroot
# that holds only what the package's Build-Depends name for its profile.
require_root "the package stage (it builds chroots)"
chroot_parent

note "the source package, from a fresh clone of the last commit"
clone=$chroots/clone
git clone -q "$(pwd)" "$clone"
(cd "$clone" && packaging/build-package -S -d > "$chroots/source.log" 2>&1) ||
  { cat "$chroots/source.log"; fail "the source package could not be built"; }
sources=$clone/build/package
dsc=$(cd "$sources" && ls inputtools_*.dsc)
echo "$dsc: version $(cd "$clone" && packaging/version)"

# A minimal chroot of suite $1 at $2 holding the source package in /root/src.
source_chroot() {
  make_chroot "$1" "$2"
  mkdir -p "$2/root/src"
  cp "$sources"/inputtools_* "$2/root/src/"
  rm -f "$2"/root/src/*.changes "$2"/root/src/*.buildinfo
}

# Unpacks the source package at /root/src into /root/$2 in chroot $1, with
# umask $3, installs what its Build-Depends name for host architecture $4
# (empty: this one) and profiles $5, and builds the binary packages there
# with the dpkg-buildpackage options that follow.
build_in() {
  in_chroot "$1" sh -e -c '
    dsc=$1 dir=$2 mask=$3 arch=$4 profiles=$5
    shift 5
    cd /root/src
    apt-get -qq update
    apt-get -qq build-dep ${arch:+-a "$arch"} ${profiles:+-P "$profiles"} "./$dsc" > /dev/null
    # A build that makes the source package too looks for the orig beside it.
    cp -n ./*.orig.tar.gz /root/
    umask "$mask"
    dpkg-source -x "$dsc" "/root/$dir" > /dev/null
    cd "/root/$dir"
    dpkg-buildpackage -us -uc "$@"' sh "$dsc" "$2" "$3" "$4" "$5" "${@:6}"
}

note "Debian 12, -Pnocheck, with only its Build-Depends: twice, elsewhere and under umask 002"
fs=$chroots/bookworm
source_chroot bookworm "$fs"
build_in "$fs" first 022 "" nocheck -b -Pnocheck > "$chroots/nocheck.log" 2>&1 ||
  { cat "$chroots/nocheck.log"; fail "the nocheck build failed on Debian 12"; }
! grep -q 'Building CXX object tests/' "$chroots/nocheck.log" ||
  fail "the nocheck build compiled the tests"
mkdir -p "$fs/root/elsewhere"
build_in "$fs" elsewhere/second 002 "" nocheck -b -Pnocheck > /dev/null 2>&1 ||
  fail "the second nocheck build failed"
deb=$(cd "$fs/root" && ls inputtools_*_amd64.deb)
second=$(cd "$fs/root/elsewhere" && ls inputtools_*_amd64.deb)
sha256sum "$fs/root/$deb" "$fs/root/elsewhere/$second"
[ "$(sha256sum < "$fs/root/$deb")" = "$(sha256sum < "$fs/root/elsewhere/$second")" ] ||
  fail "two builds of one source gave different packages"

note "hardening of the programs in the amd64 package"
unpacked=$(mktemp -d)
dpkg-deb -x "$fs/root/$deb" "$unpacked"
for program in echoinput splitinput; do
  report=$(hardening-check "$unpacked/usr/bin/$program" || true)
  echo "$report"
  for feature in 'Position Independent Executable: yes' 'Stack protected: yes' \
                 'Read-only relocations: yes' 'Immediate binding: yes'; do
    grep -qF "$feature" <<< "$report" || fail "$program lacks: $feature"
  done
done
rm -rf "$unpacked"
rm -rf "$fs"

note "Debian 12, cross-built for arm64 with -Pcross,nocheck, with only its Build-Depends"
fs=$chroots/cross
source_chroot bookworm "$fs"
# What a cross build takes as essential, as sbuild gives it: the cross
# compilers and the target's C library.
in_chroot "$fs" sh -e -c 'dpkg --add-architecture arm64 && apt-get -qq update &&
                          apt-get -qq install crossbuild-essential-arm64 libc6-dev:arm64 > /dev/null'
build_in "$fs" cross 022 arm64 cross,nocheck -b -a arm64 -Pcross,nocheck \
  > "$chroots/cross.log" 2>&1 || { cat "$chroots/cross.log"; fail "the arm64 build failed"; }
arm64_deb=$(ls "$fs"/root/inputtools_*_arm64.deb)
dpkg-deb -f "$arm64_deb" Architecture | grep -qx arm64 || fail "the arm64 package is labelled otherwise"
unpacked=$(mktemp -d)
dpkg-deb -x "$arm64_deb" "$unpacked/root"
file "$unpacked/root/usr/bin/echoinput" | grep -q 'ARM aarch64' || fail "the arm64 package holds no arm64 programs"
for program in echoinput splitinput; do
  hardening-check "$unpacked/root/usr/bin/$program" 2> /dev/null | grep Fortify || true
done
printf '3   4\n' > "$unpacked/input.txt"
(cd "$unpacked" && [ "$(qemu-aarch64 -L /usr/aarch64-linux-gnu root/usr/bin/echoinput)" = "3   4" ] &&
  [ "$(qemu-aarch64 -L /usr/aarch64-linux-gnu root/usr/bin/splitinput | tr '\n' ,)" = "3,4,," ]) ||
  fail "the arm64 programs misbehave under qemu"
rm -rf "$unpacked" "$fs"

note "Debian unstable: built, the autopkgtest (the suite against the package), lintian --pedantic"
fs=$chroots/unstable
source_chroot unstable "$fs"
# The autopkgtest builds and runs the whole suite against the installed
# package, with unstable's compiler: the build need not run it too.
build_in "$fs" unstable 022 "" nocheck -Pnocheck > "$chroots/unstable.log" 2>&1 ||
  { cat "$chroots/unstable.log"; fail "the build failed on unstable"; }
in_chroot "$fs" sh -c 'g++ --version | head -n 1; cmake --version | head -n 1'
in_chroot "$fs" sh -e -c 'apt-get -qq install autopkgtest lintian > /dev/null
  cd /root && autopkgtest --output-dir /root/autopkgtest ./src/'"$dsc"' ./inputtools_*.deb -- null' ||
  fail "the autopkgtest failed on unstable"
status=0
in_chroot "$fs" sh -c 'cd /root && lintian --version &&
  lintian --pedantic -I -E --fail-on error,warning inputtools_*.changes > lintian.txt 2>&1' ||
  status=$?
# Its note about running as root is not about the package.
grep -v 'running with root privileges is not recommended' "$fs/root/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings on unstable (status $status)"
