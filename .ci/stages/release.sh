# SPDX-License-Identifier: MIT
# What: versions name their content; the release tarball builds, tests and installs with plain cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

note "versions"
git clone -q "$(pwd)" "$work/clone"
release=$(cd "$work/clone" && packaging/version --release)
version=$(cd "$work/clone" && packaging/version)
echo "HEAD $(git rev-parse --short HEAD): $version; release commit $(git rev-parse --short "$release")"
if [ "$(git rev-parse HEAD)" != "$release" ]; then
  (cd "$work/clone" && git checkout -q HEAD~1)
  before=$(cd "$work/clone" && packaging/version)
  echo "HEAD~1: $before"
  [ "$before" != "$version" ] || fail "two commits share the version $version"
  dpkg --compare-versions "$version" gt "$before" || fail "$version does not sort after $before"
  (cd "$work/clone" && git checkout -q "$release")
  released=$(cd "$work/clone" && packaging/version)
  dpkg --compare-versions "$version" gt "$released" || fail "$version does not sort after $released"
fi

note "shallow clones: the version a full clone gives, or a refusal that says how to get the history"
for depth in 1 5; do
  shallow=$work/depth-$depth
  git clone -q --depth "$depth" "file://$(pwd)" "$shallow"
  for command in "packaging/version" "packaging/dist $work/dist-$depth" "packaging/build-package -S -d"; do
    status=0
    got=$(cd "$shallow" && $command 2>&1) || status=$?
    if [ "$command" = packaging/version ] && [ "$status" -eq 0 ]; then
      [ "$got" = "$version" ] || fail "at depth $depth packaging/version gives $got, a full clone $version"
      echo "depth $depth: $got, as in a full clone"
      break
    fi
    [ "$status" -ne 0 ] && grep -q "git fetch --unshallow" <<< "$got" ||
      fail "at depth $depth, $command neither works nor says how to get the history: $got"
    echo "depth $depth, $command: $got"
  done
  rm -rf "$shallow"
done

note "the release tarball, twice: the same bytes; and the release's orig is that tarball"
(cd "$work/clone" && git checkout -q "$release")
tarball=$(packaging/dist "$work/dist")
again=$(packaging/dist "$work/again")
cat "$tarball.sha256"
cmp "$tarball" "$again" || fail "two runs of packaging/dist differ"
(cd "$work/dist" && sha256sum -c --quiet "$(basename "$tarball").sha256")
tar -tzf "$tarball" | grep -qE '^[^/]+/(\.ci|packaging)/' && fail "the tarball holds .ci/ or packaging/"
if [ -x "$work/clone/packaging/dist" ]; then
  (cd "$work/clone" && packaging/build-package -S -d > /dev/null)
  orig=$(ls "$work"/clone/build/package/inputtools_*.orig.tar.gz)
  cmp "$tarball" "$orig" || fail "the release's orig tarball is not the release tarball"
  echo "$(basename "$orig") is $(basename "$tarball"), byte for byte"
fi

note "the tarball, without .git, with plain cmake: build, test, install"
tar -xzf "$tarball" -C "$work"
src=$(ls -d "$work"/inputtools-*/)
cmake -S "$src" -B "$work/build" > /dev/null
cmake --build "$work/build" > /dev/null
ctest --test-dir "$work/build" --output-on-failure | tail -n 3
DESTDIR="$work/root" cmake --install "$work/build" --prefix /usr > /dev/null
(cd "$work/root" && find . -type f | sort)
