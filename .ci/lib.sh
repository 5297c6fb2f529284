# SPDX-License-Identifier: MIT
# What the stages of .ci/run share. Sourced, with the repository as the
# current folder.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A step of a stage, with the seconds since the stage began (.ci/run sets
# stage_began).
note() {
  echo "-- $* (at $((SECONDS - ${stage_began:-0})) s)"
}

# A stage that must change the machine (install packages, build a chroot)
# asks for root here; the others run as any user.
require_root() {
  [ "$(id -u)" -eq 0 ] || fail "$1 needs root"
}

# Parallelism is decided here, from the processors this machine has; the
# presets leave it to the caller.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs those of the named Debian packages that this machine lacks.
install_missing() {
  local missing=()
  for package in "$@"; do
    installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  require_root "installing ${missing[*]}"
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# A minimal Debian of the given suite (bookworm, trixie, unstable) at $2,
# with the extra packages in $3 (comma-separated); apt asks nothing and
# installs no recommends there. Its archive is mmdebstrap's choice (for a
# stable suite, the suite with its updates and security), or the one line
# of sources.list given as $4. Fails, saying so, when the archive cannot
# be reached.
make_chroot() {
  local suite=$1 fs=$2 include=${3:-} mirror=${4:-}
  local options=()
  # unstable's Release file may be past its date where this runs.
  [ "$suite" = unstable ] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  mmdebstrap --quiet --variant=minbase ${include:+--include="$include"} "${options[@]}" \
    "$suite" "$fs" ${mirror:+"$mirror"} ||
    fail "could not make a Debian $suite chroot (is its archive reachable?)"
  cat > "$fs/etc/apt/apt.conf.d/90ci" <<'CONF'
APT::Get::Assume-Yes "true";
APT::Install-Recommends "false";
CONF
}

# Runs a command as root inside the chroot at $1, with /proc, /dev and the
# repository (read-only, at /mnt/origin) mounted in a mount namespace of
# its own, so that nothing stays mounted once it ends. With ci_nocheck set,
# Debian package builds there skip their tests.
in_chroot() {
  local fs=$1
  shift
  unshare --mount --fork /bin/sh -e -c '
    fs=$1 repo=$2
    shift 2
    mount -t proc proc "$fs/proc"
    mount --rbind /dev "$fs/dev"
    mkdir -p "$fs/mnt/origin"
    mount --bind -o ro "$repo" "$fs/mnt/origin"
    exec chroot "$fs" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 \
      CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL" \
      CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL" \
      DEB_BUILD_OPTIONS="parallel=$CMAKE_BUILD_PARALLEL_LEVEL${ci_nocheck:+ nocheck}" "$@"' \
      sh "$fs" "$(pwd)" "$@"
}

# The shell blocks that the README marks for .ci/run, in order.
readme_blocks() {
  awk '/^<!-- \.ci\/run runs this block/ { marked = 1; next }
       marked && /^```sh$/ { inside = 1; next }
       inside && /^```$/ { inside = 0; marked = 0; next }
       inside { print }' README.md
}

# A folder for chroots that is removed when the stage ends.
chroot_parent() {
  chroots=$(mktemp -d /var/tmp/ci-chroots.XXXXXX)
  trap remove_chroots EXIT
}

remove_chroots() {
  # Mounts live only in the namespaces of in_chroot; never remove through one.
  if findmnt -rno TARGET | grep -q "^$chroots"; then
    echo "left $chroots in place: something is still mounted in it" >&2
  else
    rm -rf "$chroots"
  fi
}

# A leg of the cross-built suite: preset $1, run by the command that
# follows, with its output in $logs/$1.log and its status and seconds in
# $logs/$1.status. report_leg then shows how it went: a passed leg in a
# line with what it skipped, a failed one with its whole log, and adds it
# to failed_legs.
run_leg() {
  local preset=$1 started=$SECONDS status=0
  shift
  "$@" > "$logs/$preset.log" 2>&1 || status=$?
  echo "$status $((SECONDS - started))" > "$logs/$preset.status"
}

failed_legs=()
report_leg() {
  local status seconds
  read -r status seconds < "$logs/$1.status"
  if [ "$status" -eq 0 ]; then
    echo "$1: passed in $seconds s: $(grep -E 'tests passed|^built; not run' "$logs/$1.log")"
    grep -E '\(Skipped\)$' "$logs/$1.log" | sort -u | sed 's/^/    skipped: /' || true
  else
    cat "$logs/$1.log"
    echo "$1: FAILED (status $status) after $seconds s"
    failed_legs+=("$1")
  fi
}

# The cross presets, in CMakePresets.json's order: the configure presets
# that inherit `cross`, each built with the toolchain file
# cmake/<preset>.cmake. With an argument, only those whose toolchain file
# names that Debian release in a `# Debian:` line (12 when it has none).
cross_presets() {
  local presets
  presets=$(python3 - <<'PY'
import json
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
def inherits_cross(preset):
    parents = preset.get("inherits", [])
    parents = [parents] if isinstance(parents, str) else parents
    return any(p == "cross" or inherits_cross(presets[p]) for p in parents)
for name, preset in presets.items():
    if not preset.get("hidden") and inherits_cross(preset):
        print(name)
PY
  ) || fail "could not read the cross presets from CMakePresets.json"
  local preset release
  for preset in $presets; do
    [ -f "cmake/$preset.cmake" ] || fail "cross preset $preset has no cmake/$preset.cmake"
    release=$(toolchain_line "$preset" Debian)
    if [ $# -eq 0 ] || [ "${release:-12}" = "$1" ]; then
      echo "$preset"
    fi
  done
}

# The value of the `# $2: value` line of preset $1's toolchain file, if any.
toolchain_line() {
  sed -n "s/^# $2: //p" "cmake/$1.cmake"
}

# The GNU triplet that preset $1's toolchain file sets, which names its
# compilers (<triplet>-gcc) and their Debian package (g++-<triplet>, where
# a package name has - for the triplet's _).
cross_triplet() {
  local triplet
  triplet=$(sed -n 's/^set(cross_triplet \([^ )]*\))$/\1/p' "cmake/$1.cmake")
  [ -n "$triplet" ] || fail "cmake/$1.cmake sets no cross_triplet"
  echo "$triplet"
}

# The Debian packages that preset $1 needs beyond the README's: its cross
# compiler and those of its toolchain file's `# Packages:` line.
cross_packages() {
  local triplet
  triplet=$(cross_triplet "$1")
  echo "g++-${triplet//_/-} $(toolchain_line "$1" Packages)"
}
