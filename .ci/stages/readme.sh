# SPDX-License-Identifier: MIT
# What: the README's commands on a minimal Debian 12, and the package they build
require_root "the readme stage (it builds a chroot)"
chroot_parent
fs=$chroots/bookworm

# The shell blocks that the README marks for this script, in order.
readme_blocks() {
  awk '/^<!-- \.ci\/run runs this block/ { marked = 1; next }
       marked && /^```sh$/ { inside = 1; next }
       inside && /^```$/ { inside = 0; marked = 0; next }
       inside { print }' README.md
}

note "a minimal Debian 12 with git"
make_chroot bookworm "$fs" git
readme_blocks > "$fs/root/readme.sh"
[ -s "$fs/root/readme.sh" ] || fail "the README marks no block for .ci/run"
echo "the README's commands:"
sed 's/^/    /' "$fs/root/readme.sh"

note "the README's commands, in order, in a fresh clone there"
in_chroot "$fs" sh -e -c 'git clone -q /mnt/origin /root/inputtools && cd /root/inputtools &&
                          sh -e -x /root/readme.sh' || fail "a command of the README failed on Debian 12"
first=$fs/root/inputtools/build/package

note "the README's usage example gives the output it shows"
usage=$(awk '/^## Usage/ { on = 1; next } on && /^    / { print substr($0, 5); next }
             on && NF { exit }' README.md)
example=$(mktemp -d)
transcript=$(cd "$example" && PATH="$fs/root/inputtools/build/release:$PATH" &&
  while IFS= read -r line; do
    case $line in
      '$ '*) printf '%s\n' "$line"; sh -c "${line#\$ }" ;;
    esac
  done <<< "$usage")
rm -rf "$example"
[ "$transcript" = "$usage" ] || { diff <(echo "$usage") <(echo "$transcript") || true;
                                  fail "the usage example differs"; }

note "the same .deb from another clone, in another folder, under umask 002"
in_chroot "$fs" sh -e -c 'umask 002 && mkdir -p /srv/elsewhere && cd /srv/elsewhere &&
                          git clone -q /mnt/origin inputtools && cd inputtools &&
                          DEB_BUILD_OPTIONS=nocheck packaging/build-package > /dev/null'
deb_name=$(cd "$first" && ls inputtools_*_amd64.deb)
sha256sum "$first/$deb_name" "$fs/srv/elsewhere/inputtools/build/package/$deb_name"
[ "$(sha256sum < "$first/$deb_name")" = \
  "$(sha256sum < "$fs/srv/elsewhere/inputtools/build/package/$deb_name")" ] ||
  fail "two builds of one commit gave different packages"

note "the arm64 package, cross-built there"
in_chroot "$fs" sh -e -c 'dpkg --add-architecture arm64 && apt-get -qq update &&
                          apt-get -qq install crossbuild-essential-arm64 libc6-dev:arm64 > /dev/null &&
                          cd /root/inputtools &&
                          packaging/build-package -a arm64 -Pcross,nocheck > /dev/null'

note "lintian on the source and both binary packages"
for changes in "$first"/inputtools_*_amd64.changes "$first"/inputtools_*_arm64.changes; do
  status=0
  report=$(lintian --fail-on error,warning --display-info "$changes" 2>&1) || status=$?
  # Its note about running as root is not about the package.
  grep -v 'running with root privileges is not recommended' <<< "$report" || true
  [ "$status" -eq 0 ] || fail "lintian reports errors or warnings on $(basename "$changes")"
done

note "hardening of the programs in the .deb"
unpacked=$(mktemp -d)
dpkg-deb -x "$first/$deb_name" "$unpacked"
for program in echoinput splitinput; do
  report=$(hardening-check "$unpacked/usr/bin/$program" || true)
  echo "$report"
  for feature in 'Position Independent Executable: yes' 'Stack protected: yes' \
                 'Read-only relocations: yes' 'Immediate binding: yes'; do
    grep -qF "$feature" <<< "$report" || fail "$program lacks: $feature"
  done
  # A program whose calls need no fortifying has nothing to show for it.
  grep -qE 'Fortify Source functions: (yes|unknown|no, only unprotected)' <<< "$report" ||
    fail "$program is not built with _FORTIFY_SOURCE"
done
rm -rf "$unpacked"

note "the arm64 programs under qemu-aarch64"
arm64_deb=$(ls "$first"/inputtools_*_arm64.deb)
dpkg-deb -f "$arm64_deb" Architecture | grep -qx arm64 || fail "the arm64 package is labelled otherwise"
unpacked=$(mktemp -d)
dpkg-deb -x "$arm64_deb" "$unpacked/root"
file "$unpacked/root/usr/bin/echoinput" | grep -q 'ARM aarch64' || fail "the arm64 package holds no arm64 programs"
printf '3   4\n' > "$unpacked/input.txt"
(cd "$unpacked" && [ "$(qemu-aarch64 -L /usr/aarch64-linux-gnu root/usr/bin/echoinput)" = "3   4" ] &&
  [ "$(qemu-aarch64 -L /usr/aarch64-linux-gnu root/usr/bin/splitinput | tr '\n' ,)" = "3,4,," ]) ||
  fail "the arm64 programs misbehave under qemu"
rm -rf "$unpacked"

note "autopkgtest: the suite against the installed package"
dsc=$(ls "$first"/inputtools_*.dsc)
autopkgtest_out=$(mktemp -d)
status=0
autopkgtest --output-dir "$autopkgtest_out/out" "$dsc" "$first/$deb_name" -- null || status=$?
dpkg --purge inputtools
rm -rf "$autopkgtest_out"
[ "$status" -eq 0 ] || fail "the autopkgtest failed (status $status)"
[ ! -e /usr/bin/echoinput ] && [ ! -e /usr/share/doc/inputtools ] ||
  fail "removing the package left files behind"
