# SPDX-License-Identifier: MIT
# What: without the vector unit (a qemu CPU model that lacks it) the vector kernel is not chosen, on s390x and armhf
# The cross legs run under qemu's default models, which have the unit that
# the vector kernel needs where Debian's baseline does not promise it (the
# vector facility on s390x, NEON on armhf). Here split_test runs under a
# model with the unit, where the vector kernel's cases must run, and one
# without it, where they must be skipped and BestKernel, which reads
# AT_HWCAP apart from the program, must pass; and splitinput, which the
# vector kernel would stop there with an illegal instruction, must write
# the same output under both. Only split_test and splitinput are built,
# which after the cross stage is nothing.

input=$(mktemp -d)
trap 'rm -rf "$input"' EXIT
seq 1 30000 | paste -d ' ' - - - - - | sed 's/0 /0   /g; s/^1/  1/' > "$input/input.txt"

# preset, qemu, triplet, a model with the unit, one without it
fallback_leg() {
  local preset=$1 emulator=$2 triplet=$3 with=$4 without=$5
  local run=("$emulator" -L "/usr/$triplet") log="$input/$preset.log"
  note "$preset: $with, then $without"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" --target split_test splitinput > /dev/null
  "${run[@]}" -cpu "$with" "build/$preset/tests/split_test" > "$log" 2>&1 ||
    { cat "$log"; fail "$preset: split_test failed under -cpu $with"; }
  ! grep -q '^\[  SKIPPED \] .*/vector$' "$log" ||
    fail "$preset: the vector kernel's cases were skipped under -cpu $with, which has the unit"
  "${run[@]}" -cpu "$without" "build/$preset/tests/split_test" > "$log" 2>&1 ||
    { cat "$log"; fail "$preset: split_test failed under -cpu $without"; }
  grep -q '^\[  SKIPPED \] .*/vector$' "$log" ||
    fail "$preset: the vector kernel's cases ran under -cpu $without, which lacks the unit"
  # The vector kernel writes the first output, the byte loop the second.
  for model in "$with" "$without"; do
    (cd "$input" && "${run[@]}" -cpu "$model" "$OLDPWD/build/$preset/splitinput") \
      > "$input/$preset.$model" || fail "$preset: splitinput failed under -cpu $model"
  done
  cmp "$input/$preset.$with" "$input/$preset.$without" ||
    fail "$preset: splitinput wrote another output under -cpu $without"
}

# s390x: the named models (z13 and on) do not start under TCG; vxeh needs vx.
fallback_leg s390x qemu-s390x s390x-linux-gnu qemu qemu,vx=off,vxeh=off,vxeh2=off
fallback_leg armhf qemu-arm arm-linux-gnueabihf cortex-a15 cortex-a15,neon=off
