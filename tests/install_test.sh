#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and runs what was installed there.
set -eu
build=$1
shift
emulator="$*"  # the command that runs a cross-built program, if any
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
# The programs and their pages, and nothing that belongs to one distribution
# or another's packaging.
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected='./bin/echoinput ./bin/splitinput ./share/man/man1/echoinput.1 ./share/man/man1/splitinput.1 '
if [ "$installed" != "$expected" ]; then
  echo "installed: $installed"
  echo "expected:  $expected"
  exit 1
fi

cd "$work"
printf '3   4\n' > input.txt
[ "$($emulator "$prefix/bin/echoinput")" = "3   4" ] || { echo "installed echoinput misbehaves"; exit 1; }
[ "$($emulator "$prefix/bin/splitinput" | od -An -c | tr -d ' \n')" = '3\n4\n\n' ] ||
  { echo "installed splitinput misbehaves"; exit 1; }
echo "installed into $prefix and ran both programs"
