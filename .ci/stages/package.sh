# SPDX-License-Identifier: MIT
# What: the Debian package built, tested and checked in chroots of Debian 12, 13 and unstable
# Nothing is installed on this machine: each build runs in a minimal chroot
# that holds only what the package's Build-Depends name for its profile.
require_root "the package stage (it builds chroots)"
chroot_parent
# As a buildd builds: twice as many jobs as there are processors.
jobs=$((2 * $(nproc)))

note "the source package, from a fresh clone of the last commit"
clone=$chroots/clone
git clone -q "$(pwd)" "$clone"
(cd "$clone" && packaging/build-package -S -d > "$chroots/source.log" 2>&1) ||
  { cat "$chroots/source.log"; fail "the source package could not be built"; }
sources=$clone/build/package
dsc=$(cd "$sources" && ls inputtools_*.dsc)
echo "$dsc: version $(cd "$clone" && packaging/version)"

# A minimal chroot of suite $1 at $2 holding the source package in /root/src;
# $3, if given, is its one line of sources.list (see make_chroot).
source_chroot() {
  make_chroot "$1" "$2" "" "${3:-}"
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

# As a buildd builds: root installs the Build-Depends of the source package
# at /root/src in chroot $1, then an unprivileged user with no network (a
# network namespace of its own, with only a loopback that is down) builds
# the binary packages in /home/builder, with the whole suite at
# DEB_BUILD_OPTIONS=parallel=$jobs. Its log is $chroots/$2.log; the tests
# must have run with $jobs jobs and all passed.
buildd_build() {
  local fs=$1 name=$2
  cat > "$fs/root/buildd.sh" <<'BUILDD'
set -e
dsc=$1 jobs=$2
id builder > /dev/null 2>&1 || useradd --create-home builder
cd /root/src
apt-get -qq update
apt-get -qq build-dep "./$dsc" > /dev/null
rm -rf /home/builder/build
install -d -o builder -g builder /home/builder/build
install -o builder -g builder -m 644 ./inputtools_* /home/builder/build/
exec unshare --net setpriv --reuid=builder --regid=builder --init-groups \
  env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL HOME=/home/builder \
  DEB_BUILD_OPTIONS="parallel=$jobs" sh -e -c '
    interfaces=$(tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d " " | tr "\n" " ")
    echo "building as $(id -un) (uid $(id -u)), network interfaces: $interfaces"
    cd /home/builder/build
    dpkg-source -x "$1" src > /dev/null
    cd src
    dpkg-buildpackage -us -uc -b' sh "$dsc"
BUILDD
  in_chroot "$fs" sh /root/buildd.sh "$dsc" "$jobs" > "$chroots/$name.log" 2>&1 ||
    { cat "$chroots/$name.log"; fail "the build as a buildd builds failed: $name"; }
  grep -E '^building as|tests passed' "$chroots/$name.log" | sed 's/^/    /'
  grep -qE '^building as builder \(uid [1-9][0-9]*\), network interfaces: lo $' "$chroots/$name.log" ||
    fail "$name was not built by an unprivileged user without network"
  grep -qE "(ctest .*-j|ARGS\+=-j)$jobs( |\$)" "$chroots/$name.log" ||
    fail "the tests of $name did not run with $jobs jobs"
  grep -q '100% tests passed' "$chroots/$name.log" || fail "the tests of $name did not all pass"
}

# reprotest, as Debian checks a package's reproducibility, on the source
# package at /root/src in chroot $1 (its Build-Depends installed): a
# control build, then one under every variation reprotest makes by
# default, each running the whole suite; their .deb must be the same.
# Three settings let every default variation run here (packaging/README.md
# says why): the time variation is a year ahead every time, where left to
# chance it may not move the clock; user_group is given a user, where the
# default names none; domain_host goes through sudo, since in a chroot no
# user namespace can be made.
check_reprotest() {
  local fs=$1
  in_chroot "$fs" sh -e -c 'apt-get -qq install reprotest faketime disorderfs sudo > /dev/null
    # fusermount reads the mounts there; sudo looks up the host names.
    ln -sf /proc/self/mounts /etc/mtab
    echo "127.0.1.1 $(hostname) reprotest-capture-hostname" >> /etc/hosts
    id builder > /dev/null 2>&1 || useradd --create-home builder
    dpkg-query -W reprotest' || fail "reprotest could not be installed"
  in_chroot "$fs" sh -c 'cd /root/src && reprotest --verbosity 1 --no-diffoscope \
    --store-dir=/root/reprotest --min-cpus="$1" \
    --vary=time.faketimes+=+365days --vary=user_group.available+=builder:builder \
    --vary=domain_host.use_sudo=1 "./$2" -- null' sh "$(nproc)" "$dsc" \
    > "$chroots/reprotest.log" 2>&1 ||
    { tail -n 60 "$chroots/reprotest.log"; fail "reprotest: the builds failed or differ"; }
  grep -E '^INFO:reprotest(\.build)?:(build "|[A-Z_]+ variation)|tests passed|^Reproduction|^No differences|\.deb$' \
    "$chroots/reprotest.log" | sed 's/^INFO:reprotest[.a-z]*://; s/^/    /'
  [ "$(grep -c '100% tests passed' "$chroots/reprotest.log")" -eq 2 ] ||
    fail "reprotest: the suite did not pass in both builds"
  grep -q '^Reproduction successful' "$chroots/reprotest.log" || fail "reprotest: no reproduction"
}

# hardening-check of the programs in the .deb at $1: what README.md says
# holds on every suite. What it says of echoinput's fortified calls
# depends on the compiler, and is shown.
check_hardening() {
  local unpacked report
  unpacked=$(mktemp -d)
  dpkg-deb -x "$1" "$unpacked"
  for program in echoinput splitinput; do
    report=$(hardening-check "$unpacked/usr/bin/$program" || true)
    echo "$report"
    for feature in 'Position Independent Executable: yes' 'Stack protected: yes' \
                   'Read-only relocations: yes' 'Immediate binding: yes'; do
      grep -qF "$feature" <<< "$report" || fail "$program lacks: $feature"
    done
  done
  grep -qF 'Fortify Source functions: yes' <<< "$report" || fail "splitinput is not fortified"
  rm -rf "$unpacked"
}

# lintian --pedantic -I -E in chroot $1, of suite $2 (a column of the table
# in packaging/README.md), on the source package and the .changes of the
# build in $3 (/root by default): no error, and exactly the tags, each of the kind, that the
# table gives for that suite, so that it stays true. Every tag is shown.
check_lintian() {
  local fs=$1 suite=$2 built=${3:-/root} status=0 listed given
  in_chroot "$fs" sh -c 'apt-get -qq install lintian > /dev/null && lintian --version' ||
    fail "lintian could not be installed on $suite"
  in_chroot "$fs" sh -c 'cd /root && lintian --pedantic -I -E --fail-on error \
    src/inputtools_*.dsc "$1"/inputtools_*.changes > lintian.txt 2>&1' sh "$built" || status=$?
  # Its note about running as root is not about the package.
  grep -v 'running with root privileges is not recommended' "$fs/root/lintian.txt" |
    sort -u > "$fs/root/tags.txt" || true
  # Each tag once, as first given, with how often it is given.
  awk '/^[A-Z]: inputtools/ { tag = $0; sub(/^[A-Z]: inputtools[^:]*: /, "", tag); sub(/ .*/, "", tag)
                              if (!(tag in count)) { order[++tags] = tag; first[tag] = $0 }
                              count[tag]++; next }
       { print "    " $0 }
       END { for (i = 1; i <= tags; i++) printf "    %s (%d)\n", first[order[i]], count[order[i]] }' \
    "$fs/root/tags.txt"
  [ "$status" -eq 0 ] || fail "lintian reports errors on $suite (status $status)"
  # The rows of the table of tags, to the blank line that ends it.
  listed=$(awk -F'|' -v suite="$suite" '
    !NF { column = 0 }
    /^\| tag \|/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/^ +| +$/, "", h); if (h == suite) column = i }; next }
    column && /^\| `/ { tag = $2; kind = $column; gsub(/[ `]/, "", tag); gsub(/ /, "", kind)
                        if (kind != "" && kind != "-") print kind, tag }' packaging/README.md | sort -u)
  given=$(sed -n 's/^\([A-Z]\): inputtools[^:]*: \([a-z0-9-]*\).*/\1 \2/p' "$fs/root/tags.txt" |
          sed 's/^E /error /; s/^W /warning /; s/^I /info /; s/^P /pedantic /; s/^X /experimental /' |
          sort -u)
  [ "$given" = "$listed" ] || { diff <(echo "$listed") <(echo "$given") || true;
    fail "lintian on $suite gives other tags than packaging/README.md lists for it (< listed, > given)"; }
}

# The binary package cross-built for architecture $1 in chroot $2 (the
# triplet $3, what file(1) says of its programs $4), then its programs run
# under qemu-user ($5) on a small input.
cross_package() {
  local arch=$1 fs=$2 triplet=$3 kind=$4 emulator=$5 deb unpacked
  build_in "$fs" "cross-$arch" 022 "$arch" cross,nocheck -b -a "$arch" -Pcross,nocheck \
    > "$chroots/cross-$arch.log" 2>&1 || { cat "$chroots/cross-$arch.log"; fail "the $arch build failed"; }
  deb=$(ls "$fs"/root/inputtools_*_"$arch".deb)
  dpkg-deb -f "$deb" Architecture | grep -qx "$arch" || fail "the $arch package is labelled otherwise"
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked/root"
  file "$unpacked/root/usr/bin/echoinput" | grep -q "$kind" || fail "the $arch package holds no $arch programs"
  for program in echoinput splitinput; do
    hardening-check "$unpacked/root/usr/bin/$program" 2> /dev/null | grep Fortify || true
  done
  cp "$native/input.txt" "$unpacked/input.txt"
  for program in echoinput splitinput; do
    (cd "$unpacked" && "$emulator" -L "/usr/$triplet" "root/usr/bin/$program" > "$program.out") ||
      fail "the $arch $program failed under $emulator"
    cmp "$unpacked/$program.out" "$native/$program.out" ||
      fail "the $arch $program under $emulator differs from the amd64 package's"
  done
  echo "$(basename "$deb"): both programs give the amd64 package's output under $emulator"
  rm -rf "$unpacked"
}

# The sample the cross-built programs run on: lines of numbers, runs of
# blanks and empty lines, a token longer than a read, random bytes, in
# sizes that take each kernel through its modes; and what the amd64
# package's programs make of it, in $native.
native_outputs() {
  local deb=$1
  native=$chroots/native
  mkdir -p "$native"
  python3 - "$native/input.txt" <<'SAMPLE'
import random, sys
rng = random.Random(11)
parts = [open("examples/input.txt", "rb").read()]
for _ in range(20000):
    parts.append((" " * rng.randrange(4) + "   ".join(str(rng.randrange(10**6))
                  for _ in range(rng.randrange(1, 9))) + " " * rng.randrange(2) + "\n").encode())
parts.append(b"\n  \n" + b"t" * (700 << 10) + b" \n")
parts.append(bytes(rng.randrange(256) for _ in range(300 << 10)))
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(parts))
SAMPLE
  dpkg-deb -x "$deb" "$native/root"
  for program in echoinput splitinput; do
    (cd "$native" && "root/usr/bin/$program" > "$program.out") || fail "the amd64 $program failed"
  done
  echo "the sample: $(wc -c < "$native/input.txt") bytes, splitinput's output $(wc -c < "$native/splitinput.out")"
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
check_hardening "$fs/root/$deb"
native_outputs "$fs/root/$deb"
note "lintian on Debian 12"
check_lintian "$fs" "Debian 12"
note "Debian 12, as a buildd builds: unprivileged, no network, the suite at parallel=$jobs"
buildd_build "$fs" bookworm
rm -rf "$fs"

cross=(arm64 armel armhf ppc64el s390x)
note "Debian 12, cross-built for ${cross[*]} with -Pcross,nocheck, with only its Build-Depends"
fs=$chroots/cross
# The main archive alone, as a buildd builds for the release: a package
# that is Multi-Arch: same, as the C library is, must be of one version on
# every architecture, and security updates reach some architectures later
# than others (on 2026-12-21 amd64's libc6 was a security update that
# armel's was not yet, and armel's could not be installed).
source_chroot bookworm "$fs" "deb http://deb.debian.org/debian bookworm main"
# What a cross build takes as essential, as sbuild gives it: the cross
# compilers and the target's C library.
in_chroot "$fs" sh -e -c 'for arch in "$@"; do dpkg --add-architecture "$arch"; done
  apt-get -qq update
  for arch in "$@"; do apt-get -qq install "crossbuild-essential-$arch" "libc6-dev:$arch" > /dev/null; done' \
  sh "${cross[@]}"
cross_package arm64 "$fs" aarch64-linux-gnu 'ARM aarch64' qemu-aarch64
cross_package armel "$fs" arm-linux-gnueabi 'ld-linux\.so\.3' qemu-arm
cross_package armhf "$fs" arm-linux-gnueabihf 'ld-linux-armhf\.so\.3' qemu-arm
cross_package ppc64el "$fs" powerpc64le-linux-gnu '64-bit LSB .*PowerPC' qemu-ppc64le
cross_package s390x "$fs" s390x-linux-gnu 'IBM S/390' qemu-s390x
rm -rf "$fs"

note "Debian 13, as a buildd builds: unprivileged, no network, the suite at parallel=$jobs"
fs=$chroots/trixie
source_chroot trixie "$fs"
buildd_build "$fs" trixie
check_hardening "$(ls "$fs"/home/builder/build/inputtools_*_amd64.deb)"
note "lintian on Debian 13"
check_lintian "$fs" "Debian 13" /home/builder/build
note "reprotest on the source package, in the same Debian 13 chroot"
check_reprotest "$fs"
rm -rf "$fs"

note "Debian unstable, as a buildd builds; then the autopkgtest (the suite against the package)"
fs=$chroots/unstable
source_chroot unstable "$fs"
buildd_build "$fs" unstable
in_chroot "$fs" sh -c 'g++ --version | head -n 1; cmake --version | head -n 1'
in_chroot "$fs" sh -e -c 'apt-get -qq install autopkgtest lintian > /dev/null
  cd /root && autopkgtest --output-dir /root/autopkgtest ./src/'"$dsc"' \
    /home/builder/build/inputtools_*.deb -- null' ||
  fail "the autopkgtest failed on unstable"
check_hardening "$(ls "$fs"/home/builder/build/inputtools_*_amd64.deb)"
note "lintian on unstable"
check_lintian "$fs" unstable /home/builder/build
