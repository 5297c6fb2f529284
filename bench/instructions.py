#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Instructions per input byte of the byte loop and the word kernel on each
architecture, counted under qemu-user, where a time means nothing.

Each architecture's cross compiler builds bench/instructions.cpp at -O3;
qemu runs it with every translated block logged once (-d in_asm) and
every block executed logged each time (-d exec, nochain so that no block
runs on into the next unlogged). The sum over executed blocks of their
instructions, less that of a run that does all but the split, is the
kernel's count. Prints a Markdown table; needs g++-TRIPLET and qemu-user.

    python3 bench/instructions.py [ARCH ...]
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# architecture: (triplet, qemu, the word kernel's word in bits)
ARCHES = {
    'x86-64': ('x86_64-linux-gnu', 'qemu-x86_64', 64),
    'i386': ('i686-linux-gnu', 'qemu-i386', 32),
    'arm64': ('aarch64-linux-gnu', 'qemu-aarch64', 64),
    'armhf': ('arm-linux-gnueabihf', 'qemu-arm', 32),
    'armel': ('arm-linux-gnueabi', 'qemu-arm', 32),
    's390x': ('s390x-linux-gnu', 'qemu-s390x', 64),
    'ppc64el': ('powerpc64le-linux-gnu', 'qemu-ppc64le', 64),
    'ppc64': ('powerpc64-linux-gnu', 'qemu-ppc64', 64),
    'riscv64': ('riscv64-linux-gnu', 'qemu-riscv64', 64),
    'mips64el': ('mips64el-linux-gnuabi64', 'qemu-mips64el', 64),
    'mipsel': ('mipsel-linux-gnu', 'qemu-mipsel', 32),
    'powerpc': ('powerpc-linux-gnu', 'qemu-ppc', 32),
    'sparc64': ('sparc64-linux-gnu', 'qemu-sparc64', 64),
    'hppa': ('hppa-linux-gnu', 'qemu-hppa', 32),
    'm68k': ('m68k-linux-gnu', 'qemu-m68k', 32),
    'alpha': ('alpha-linux-gnu', 'qemu-alpha', 64),
}
INPUTS = ['number_lines', 'single_blanks', 'long_lines', 'one_token', 'random_bytes']
SIZE = 256 << 10


def executed(log):
    """Guest instructions executed, from a log of -d in_asm,exec,nochain."""
    sizes, runs, block = {}, {}, None
    with open(log, errors='replace') as f:
        for line in f:
            if line.startswith('Trace '):
                # [cs_base/pc/...]: the block starts at pc
                pc = int(re.search(r'\[[0-9a-f]+/([0-9a-f]+)/', line).group(1), 16)
                runs[pc] = runs.get(pc, 0) + 1
                block = None
            elif line.startswith('IN:'):
                block = 'next'
            elif block is not None and line.startswith('0x'):
                if block == 'next':
                    block = int(line.split(':')[0], 16)
                    sizes[block] = 0
                sizes[block] += 1
            elif not line.strip():
                block = None
    return sum(sizes.get(pc, 0) * count for pc, count in runs.items())


def count(arch, work):
    triplet, qemu, bits = ARCHES[arch]
    program = os.path.join(work, arch)
    subprocess.run([f'{triplet}-g++', '-O3', '-DNDEBUG', '-std=c++20',
                    '-I', os.path.join(ROOT, 'splitinput/src'), '-I', os.path.join(ROOT, 'tests'),
                    os.path.join(ROOT, 'bench/instructions.cpp'), '-o', program], check=True)
    rows = []
    for kind, name in enumerate(INPUTS):
        counts = {}
        for kernel in ['none', 'scalar', f'words{bits}']:
            log = os.path.join(work, f'{arch}.log')
            subprocess.run([qemu, '-L', f'/usr/{triplet}', '-d', 'in_asm,exec,nochain', '-D', log,
                            program, kernel, str(kind)], check=True, stdout=subprocess.DEVNULL)
            counts[kernel] = executed(log)
            os.remove(log)
        scalar = (counts['scalar'] - counts['none']) / SIZE
        words = (counts[f'words{bits}'] - counts['none']) / SIZE
        rows.append((name, scalar, words))
    return bits, rows


def main():
    arches = sys.argv[1:] or list(ARCHES)
    print('| architecture | word | input | byte loop | word kernel | ratio |')
    print('|---|---:|---|---:|---:|---:|')
    with tempfile.TemporaryDirectory() as work:
        for arch in arches:
            bits, rows = count(arch, work)
            for name, scalar, words in rows:
                print(f'| {arch} | {bits} | {name} | {scalar:.2f} | {words:.2f} | {words / scalar:.2f} |',
                      flush=True)


if __name__ == '__main__':
    main()
