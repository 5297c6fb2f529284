# SPDX-License-Identifier: MIT
# What: the README's commands in a fresh clone on a minimal Debian 12 and 13
require_root "the readme stage (it builds chroots)"
chroot_parent
readme_blocks > "$chroots/readme.sh"
[ -s "$chroots/readme.sh" ] || fail "the README marks no block for .ci/run"
echo "the README's commands:"
sed 's/^/    /' "$chroots/readme.sh"

# The Usage section's transcript, replayed in the chroot at $1 with the
# programs that the quick start built there.
check_usage() {
  local usage transcript
  usage=$(awk '/^## Usage/ { on = 1; next } on && /^    / { print substr($0, 5); next }
               on && NF { exit }' README.md)
  printf '%s\n' "$usage" > "$1/root/usage.txt"
  cat > "$1/root/replay.sh" <<'REPLAY'
cd "$(mktemp -d)" && PATH=/root/inputtools/build/release:$PATH
while IFS= read -r line; do
  case $line in
    '$ '*) printf '%s\n' "$line"; sh -c "${line#\$ }" ;;
  esac
done < /root/usage.txt
REPLAY
  transcript=$(in_chroot "$1" bash /root/replay.sh)
  [ "$transcript" = "$usage" ] || { diff <(echo "$usage") <(echo "$transcript") || true;
                                    fail "the usage example differs"; }
}

for suite in bookworm trixie; do
  fs=$chroots/$suite
  note "a minimal Debian $suite with git"
  make_chroot "$suite" "$fs" git
  cp "$chroots/readme.sh" "$fs/root/readme.sh"
  note "the README's commands, in order, in a fresh clone on $suite"
  # The package build there skips the suite, which the quick start has just
  # run on the same tree with the same compiler.
  ci_nocheck=1 in_chroot "$fs" sh -e -c 'git clone -q /mnt/origin /root/inputtools && cd /root/inputtools &&
                            sh -e -x /root/readme.sh' ||
    fail "a command of the README failed on $suite"
  in_chroot "$fs" sh -c 'g++ --version | head -n 1; cmake --version | head -n 1'
  note "the README's usage example gives the output it shows"
  check_usage "$fs"
  rm -rf "$fs"
done
