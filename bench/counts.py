#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Instructions per input byte that each splitting kernel executes, counted
under qemu-user, architecture by architecture.

Under qemu a time means nothing, but the instructions a kernel executes do.
For each architecture this cross-builds bench/kernel_count.cpp with the cross
preset's toolchain file (cmake/ARCH.cmake) in build/counts/ARCH (of this
tree, whatever tree is counted: with --tree, the kernels of another, built
from that tree if it has the driver, from this one if not), and runs it
under qemu-user with bench/count_plugin.c loaded: every kernel that the
registry of the tree lists and that the emulated processor runs, on each of
the kernel benchmark's inputs. The plugin counts, by mnemonic, the
instructions executed between the driver's markers, which stand around each
split_piece call and nothing else; the same run with the kernel "none"
(nothing between the markers) is taken off. Conditional branches are told
by their mnemonics, with one rule per architecture (CONDITIONAL below).

The plugin is built against include/qemu/qemu-plugin.h from Debian's qemu
source package, which is fetched the first time (apt-get source
--download-only qemu, into build/counts/qemu; it needs a deb-src line) and
never kept in the repository. Prints a Markdown table.

    python3 bench/counts.py                          every architecture
    python3 bench/counts.py --arch ppc64el,s390x --size 4
    python3 bench/counts.py --cpu s390x=qemu --cpu armhf=cortex-a15,neon=off
    python3 bench/counts.py --tree /other/worktree   count another tree's kernels
    python3 bench/counts.py --mnemonics ppc64el      how the branches were told
"""

import argparse
import concurrent.futures
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
INPUTS = ["number_lines", "single_blanks", "long_lines", "one_token", "random_bytes"]

# Each architecture: its cross preset's toolchain file (None: this machine's
# compiler), its qemu, and the processor model it runs under by default, one
# with every unit a kernel of the registry may ask for (x86: SSSE3 and AVX2,
# though qemu 7.2 has no AVX-512; s390x: the vector facility; armhf: NEON).
ARCHES = {
    "amd64": (None, "qemu-x86_64", "max"),
    "i386": ("i386-native", "qemu-i386", "max"),
    "arm64": ("arm64", "qemu-aarch64", None),
    "armhf": ("armhf", "qemu-arm", "cortex-a15"),
    "armel": ("armel", "qemu-arm", None),
    "s390x": ("s390x", "qemu-s390x", "max"),
    "ppc64el": ("ppc64el", "qemu-ppc64le", None),
    "riscv64": ("riscv64", "qemu-riscv64", None),
    "mips64el": ("mips64el", "qemu-mips64el", None),
    "mipsel": ("mipsel", "qemu-mipsel", None),
    "powerpc": ("powerpc", "qemu-ppc", None),
    "sparc64": ("sparc64", "qemu-sparc64", None),
    "hppa": ("hppa", "qemu-hppa", None),
    "m68k": ("m68k", "qemu-m68k", None),
    "alpha": ("alpha", "qemu-alpha", None),
}

ARM_CONDITIONS = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)"
PPC_CONDITIONS = "(lt|le|eq|ge|gt|nl|ne|ng|so|ns|un|nu)"
M68K_CONDITIONS = "(hi|ls|cc|hs|cs|lo|ne|eq|vc|vs|pl|mi|ge|lt|gt|le)"
SPARC_CONDITIONS = "(ne|e|g|le|ge|l|gu|leu|cc|cs|pos|neg|vc|vs|nz|z|geu|lu)"
SPARC_FLOAT_CONDITIONS = "(u|g|ug|l|ul|lg|ne|nz|e|z|ue|ge|uge|le|ule|o)"


def riscv_conditional(encoding):
    """A RISC-V conditional branch from its encoding in hex: BRANCH (major opcode
    1100011) in 32 bits, C.BEQZ or C.BNEZ (quadrant 1, funct3 110 or 111) in 16."""
    if not re.fullmatch(r"[0-9a-f]{4}|[0-9a-f]{8}", encoding):
        return False
    word = int(encoding, 16)
    if len(encoding) == 8:
        return word & 0x7f == 0x63
    return word & 3 == 1 and word >> 13 in (6, 7)

# The mnemonics (as qemu 7.2 disassembles them) of the conditional branches:
# the branches that go one way or the other by a condition the program
# computed. Unconditional jumps, calls and returns are not among them, nor
# are instructions that only execute under a condition (Arm's predicated
# instructions, conditional moves and selects).
X86 = r"(bnd )?(j(?!mp)[a-z]+|loop[a-z]*)"
CONDITIONAL = {
    "amd64": X86,
    "i386": X86,
    "arm64": r"b\.[a-z]+|cbn?z|tbn?z",
    "armhf": rf"(b|bl|bx|blx){ARM_CONDITIONS}(\.[wn])?|cbn?z",
    "armel": rf"(b|bl|bx|blx){ARM_CONDITIONS}(\.[wn])?|cbn?z",
    "s390x": r"j(?!g?$)[a-z]+|jg[a-z]+|br[cx][a-z]*|brct[a-z]*|c[lg]*[ri]*[jb][a-z]+|bc|bcr",
    "ppc64el": rf"b(c|cl|ca|cla|clr|clrl|cctr|cctrl|d(n)?z[tf]?(lr|ctr)?l?a?|{PPC_CONDITIONS}(lr|ctr)?l?a?)[+-]?",
    "powerpc": rf"b(c|cl|ca|cla|clr|clrl|cctr|cctrl|d(n)?z[tf]?(lr|ctr)?l?a?|{PPC_CONDITIONS}(lr|ctr)?l?a?)[+-]?",
    # qemu 7.2 prints no RISC-V mnemonics to a plugin, only each instruction's
    # encoding in hex: its major opcode then says (see riscv_conditional).
    "riscv64": riscv_conditional,
    "mips64el": r"(beq|bne|beqz|bnez|bgez|bgtz|blez|bltz|bgezal|bltzal)l?|bc1[tf]l?|bc2[tf]l?",
    "mipsel": r"(beq|bne|beqz|bnez|bgez|bgtz|blez|bltz|bgezal|bltzal)l?|bc1[tf]l?|bc2[tf]l?",
    "sparc64": rf"(b{SPARC_CONDITIONS}|fb{SPARC_FLOAT_CONDITIONS}|br(z|lez|lz|nz|gz|gez))"
               r"(,a)?(,p[tn])?",
    "hppa": r"(comb|comib|addb|addib|movb|movib|bb|bvb|cmpb|cmpib)[a-z,=<>]*",
    "m68k": rf"(b{M68K_CONDITIONS}|db({M68K_CONDITIONS}|t|f|ra)|fb[a-z]+)[sbwl]?(\.[sbwl])?",
    "alpha": r"(beq|bne|blt|ble|bgt|bge|blbc|blbs|fbeq|fbne|fblt|fble|fbgt|fbge)",
}


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def plugin_header(work):
    """Folder of qemu-plugin.h from Debian's qemu source package, fetched once."""
    folder = os.path.join(work, "qemu")
    if os.path.exists(os.path.join(folder, "qemu-plugin.h")):
        return folder
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=work) as scratch:
        result = subprocess.run(["apt-get", "source", "--download-only", "qemu"], cwd=scratch,
                                capture_output=True, text=True)
        tarballs = glob.glob(os.path.join(scratch, "qemu_*.orig.tar.*"))
        if result.returncode != 0 or not tarballs:
            sys.exit("counts: apt-get source --download-only qemu failed (it needs a deb-src "
                     "line for the Debian release of the qemu-user installed):\n" + result.stderr)
        with tarfile.open(tarballs[0]) as tar:
            member = next(m for m in tar.getmembers()
                          if m.name.endswith("/include/qemu/qemu-plugin.h"))
            with tar.extractfile(member) as header, \
                    open(os.path.join(folder, "qemu-plugin.h"), "wb") as f:
                f.write(header.read())
    return folder


def build_plugin(work):
    plugin = os.path.join(work, "count_plugin.so")
    source = os.path.join(HERE, "count_plugin.c")
    if not os.path.exists(plugin) or os.path.getmtime(plugin) < os.path.getmtime(source):
        run(["gcc", "-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-Werror",
             "-I", plugin_header(work), source, "-o", plugin])
    return plugin


def toolchain(tree, arch):
    """The triplet of an architecture's toolchain file, from the file itself."""
    name = ARCHES[arch][0]
    if name is None:
        return None
    with open(os.path.join(source_of(tree), "cmake", name + ".cmake")) as f:
        return re.search(r"set\(cross_triplet (\S+)\)", f.read()).group(1)


def source_of(tree):
    """The tree the driver is built from: the one counted where it has the driver
    (a merge of this one, whose build may differ), this one otherwise, with the
    kernels of the other (SPLIT_KERNELS_DIR)."""
    return tree if os.path.exists(os.path.join(tree, "bench", "kernel_count.cpp")) else ROOT


def build_driver(tree, work, arch):
    # Each tree in its own folders, never in the tree counted, which may be
    # another's worktree.
    folder = os.path.join(work, arch if tree == ROOT else
                          f"{arch}-{hashlib.sha1(tree.encode()).hexdigest()[:8]}")
    name, source = ARCHES[arch][0], source_of(tree)
    configure = ["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", "-DBUILD_TESTING=OFF",
                 "-DBENCHMARKS=ON", "-DKERNEL_BENCH=OFF", "-DKERNEL_COUNT=ON",
                 "-DSPLIT_KERNELS_DIR=" + os.path.join(tree, "splitinput", "src")]
    if name is not None:
        configure += ["--toolchain", os.path.join(source, "cmake", name + ".cmake")]
    run(configure, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", folder, "--target", "kernel_count"], stdout=subprocess.DEVNULL)
    return os.path.join(folder, "bench", "kernel_count")


def emulator(tree, arch, cpu, plugin=None, out=None, close=None):
    qemu, triplet = ARCHES[arch][1], toolchain(tree, arch)
    command = [qemu]
    if triplet:
        command += ["-L", "/usr/" + triplet]
    if cpu:
        command += ["-cpu", cpu]
    if plugin:
        command += ["-plugin", f"{plugin},out={out},close={close}"]
    return command


def counted(tree, arch, cpu, plugin, close, driver, kernel, kind, mib):
    """The plugin's count by mnemonic over the measured stretches, and what the
    driver printed (the bytes split, the output's length and its hash)."""
    with tempfile.NamedTemporaryFile(dir=os.path.dirname(driver), suffix=".txt") as out:
        result = run(emulator(tree, arch, cpu, plugin, out.name, close)
                     + [driver, kernel, kind, str(mib)],
                     capture_output=True, text=True)
        lines = open(out.name).read().split("\n")
    stretches, unpaired = int(lines[0].split()[1]), int(lines[1].split()[1])
    printed = result.stdout.split()
    if unpaired or stretches != int(printed[3]):
        sys.exit(f"counts: {arch} {kernel} {kind}: {stretches} stretches, {unpaired} unpaired")
    by_mnemonic = {}
    for line in lines[2:]:
        if line:
            count, name = line.split(" ", 1)
            by_mnemonic[name] = int(count)
    return by_mnemonic, printed


def kernels_of(tree, arch, cpu, driver):
    listed = run(emulator(tree, arch, cpu) + [driver, "--list"], capture_output=True,
                 text=True).stdout.split("\n")
    return [line.split() for line in listed if line]


def conditional(arch, name):
    rule = CONDITIONAL[arch]
    return rule(name) if callable(rule) else re.fullmatch(rule, name) is not None


def measure(tree, work, arch, cpu, plugin, mib, jobs):
    """Per kernel and input: instructions and conditional branches per byte."""
    driver = build_driver(tree, work, arch)
    listed = kernels_of(tree, arch, cpu, driver)
    close = next(number for name, number in listed if name == "close")
    kernels = [(k, state) for k, state in listed if k != "close"]
    runs = [k for k, state in kernels if state == "runs"]
    absent = [k for k, state in kernels if state != "runs"]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {(k, kind): pool.submit(counted, tree, arch, cpu, plugin, close, driver, k, kind,
                                                 mib)
                   for k in ["none"] + runs for kind in INPUTS}
        results = {key: f.result() for key, f in futures.items()}
    figures, outputs, mnemonics, markers = {}, {}, {}, 0
    for kind in INPUTS:
        base, base_printed = results[("none", kind)]
        markers = max(markers, sum(base.values()) / int(base_printed[3]))
        for k in runs:
            by_mnemonic, printed = results[(k, kind)]
            size = int(printed[0])
            total = sum(by_mnemonic.values()) - sum(base.values())
            branches = sum(c for name, c in by_mnemonic.items() if conditional(arch, name)) \
                - sum(c for name, c in base.items() if conditional(arch, name))
            figures[(k, kind)] = (total / size, branches / size)
            outputs[(k, kind)] = tuple(printed[1:3])
            for name, c in by_mnemonic.items():
                mnemonics[name] = mnemonics.get(name, 0) + c
    return runs, absent, figures, outputs, mnemonics, markers


def cell(figure):
    return f"{figure[0]:.2f} ({figure[1]:.2f})"


def rows(results, arches, kernels, cell_of):
    """A Markdown table, a row per architecture and kernel that kernels(runs)
    keeps, a cell per input from cell_of(figures, kernel, input)."""
    lines = ["| architecture | kernel | " + " | ".join(INPUTS) + " |",
             "|---|---|" + "---:|" * len(INPUTS)]
    for arch in arches:
        runs, _, figures, _, _, _ = results[arch]
        for k in kernels(runs):
            lines.append(f"| {arch} | {k} | "
                         + " | ".join(cell_of(figures, k, kind) for kind in INPUTS) + " |")
    return "\n".join(lines)


def table(results, arches):
    return rows(results, arches, lambda runs: runs,
                lambda figures, k, kind: cell(figures[(k, kind)]))


def ratio_table(results, arches):
    """Each kernel but the byte loop against it; empty where there is none."""
    text = rows(results, arches, lambda runs: [k for k in runs if k != "scalar"],
                lambda figures, k, kind:
                f"{figures[(k, kind)][0] / figures[('scalar', kind)][0]:.2f}")
    return text if text.count("\n") > 1 else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arch", default=",".join(ARCHES),
                        help="architectures, comma-separated (default: all of "
                        + ", ".join(ARCHES) + ")")
    parser.add_argument("--cpu", action="append", default=[], metavar="ARCH=MODEL",
                        help="qemu's processor model for an architecture (-cpu MODEL)")
    parser.add_argument("--size", type=int, default=16, help="MiB of each input (default 16, "
                        "the kernel benchmark's)")
    parser.add_argument("--tree", default=ROOT, help="source tree whose kernels are counted "
                        "(default this one)")
    parser.add_argument("--work", help="build folder (default build/counts of this tree)")
    parser.add_argument("--jobs", type=int, default=4, help="runs side by side")
    parser.add_argument("--mnemonics", metavar="ARCH",
                        help="list every mnemonic counted on ARCH, conditional branches marked")
    args = parser.parse_args()
    tree = os.path.abspath(args.tree)
    work = os.path.abspath(args.work or os.path.join(ROOT, "build", "counts"))
    os.makedirs(work, exist_ok=True)
    arches = [args.mnemonics] if args.mnemonics else args.arch.split(",")
    cpus = {arch: ARCHES[arch][2] for arch in ARCHES}
    for choice in args.cpu:
        arch, model = choice.split("=", 1)
        cpus[arch] = model
    for arch in arches:
        if arch not in ARCHES:
            sys.exit(f"counts: no architecture {arch}; there are " + ", ".join(ARCHES))
        if not shutil.which(ARCHES[arch][1]):
            sys.exit(f"counts: {ARCHES[arch][1]} is not installed (qemu-user)")
    plugin = build_plugin(work)

    results = {arch: measure(tree, work, arch, cpus[arch], plugin, args.size, args.jobs)
               for arch in arches}
    if args.mnemonics:
        mnemonics = results[args.mnemonics][4]
        for name, c in sorted(mnemonics.items(), key=lambda item: -item[1]):
            print(f"{c:14d} {'B' if conditional(args.mnemonics, name) else ' '} {name}")
        return

    # Every kernel's output is the byte loop's, on every architecture.
    for arch in arches:
        runs, _, _, outputs, _, _ = results[arch]
        for k in runs:
            for kind in INPUTS:
                if outputs[(k, kind)] != results[arches[0]][3][("scalar", kind)]:
                    sys.exit(f"counts: {arch} {k} on {kind} gave another output than "
                             f"{arches[0]} scalar")
    absent = [f"{k} on {arch}" for arch in arches for k in results[arch][1]]
    models = ", ".join(f"{arch} `-cpu {cpus[arch]}`" for arch in arches if cpus[arch])
    markers = max(results[arch][5] for arch in arches)
    how = f"""
Instructions per input byte, and in brackets the conditional branches among
them, that each kernel of {tree_version(tree)} executes in split_piece, counted
under qemu-user {qemu_version()} with a TCG plugin (bench/counts.py,
bench/count_plugin.c) over {args.size} MiB of each of the kernel benchmark's
inputs, split at the program's layout in its 256 KiB pieces by
bench/kernel_count.cpp, cross-built with each cross preset's toolchain file.
Each translated block adds inline, when it starts, how many of each mnemonic
it holds; only the stretches between the driver's two marker calls around
each split_piece are summed, and the same run with no kernel between the
markers (at most {markers:.0f} instructions a stretch) is taken off. A
conditional branch is told by its mnemonic as qemu disassembles it, by a
rule per architecture: x86 `j*` but `jmp`, and `loop*`; arm64 `b.cond`,
`cbz`, `cbnz`, `tbz`, `tbnz`; 32-bit Arm `b`, `bl`, `bx` with a condition,
`cbz`, `cbnz`, not predicated instructions; POWER `bc*` and the `b` forms
with a condition or `bdnz`/`bdz`; s390x the `j`/`jg` and `brc` forms with a
condition, `brct*`, compare-and-branch; MIPS `beq`, `bne`, `b*z` and their
likely forms; SPARC `b`, `fb`, `br` with a condition; hppa compare, add and
move-and-branch and `bb`; Alpha `b*` with a condition; m68k `b`, `db` with a
condition, `dbra`, `fb*`; RISC-V, whose mnemonics qemu 7.2 does not print,
by encoding: major opcode BRANCH, `c.beqz`, `c.bnez` (`--mnemonics ARCH`
lists what was counted). Those include the branches that close loops, which
a mnemonic cannot tell from the ones that hang on the data. Every kernel's output is the byte loop's, byte for
byte (hashed), on every architecture. Processor models:
{models + ', the rest' if models else 'all'} qemu's default."""
    print(" ".join(how.split()) + (f" Not run, the model lacking their unit: "
                                  f"{', '.join(absent)}." if absent else "") + "\n")
    print(table(results, arches))
    ratios = ratio_table(results, arches)
    if ratios:
        print("\nThe same against the byte loop (scalar) on each architecture, instructions "
              "per byte over the byte loop's:\n\n" + ratios)


def tree_version(tree):
    """The version of the tree counted (packaging/version), never its path."""
    version = os.path.join(tree, "packaging", "version")
    if os.access(version, os.X_OK):
        result = subprocess.run([version], cwd=tree, capture_output=True, text=True)
        if result.returncode == 0 and result.stdout.strip():
            changed = subprocess.run(["git", "--no-optional-locks", "status", "--porcelain",
                                      "--untracked-files=no"],
                                     cwd=tree, capture_output=True, text=True).stdout.strip()
            return result.stdout.strip() + (" with uncommitted changes" if changed else "")
    return "a tree of unknown version"


def qemu_version():
    first = run(["qemu-x86_64", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    match = re.search(r"version (.+)", first)
    return match.group(1).strip() if match else "?"


if __name__ == "__main__":
    main()
