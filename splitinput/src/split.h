// SPDX-License-Identifier: MIT
// The one interface to the splitting kernels, for the program, the tests,
// the fuzzers and the benchmark. Every kernel has the meaning of
// split_scalar (split_rule.h) and writes within split_room(n). Each
// architecture's list declares the kernels it builds, each reached through
// one switch:
//
//   enum class Kernel { scalar, ... };       slowest first, fastest last
//   all_kernels                              every Kernel value, in that order
//   kernel_name(Kernel)                      "scalar", "avx2", ...
//   kernel_runs_here(Kernel)                 whether this processor has its features
//   split_block(Kernel, in, n, out, &in_token)
//   split_plain(Kernel, in, n)               the meaning of plain_length
//
// The kernels that exist, by architecture:
//
//   x86-64    scalar, ssse3, avx2 (split_tables.h), avx512 (split_avx512.h)
//   i386      scalar, ssse3, avx2 (split_tables.h)
//   AArch64   scalar, neon (split_neon.h)
//   others    scalar
#pragma once

#include "split_rule.h"
#include "split_sizes.h"

#if defined(__x86_64__)
#include "kernels_x86_64.h"
#elif defined(__i386__)
#include "kernels_i386.h"
#elif defined(__aarch64__)
#include "kernels_aarch64.h"
#else
#include "kernels_portable.h"
#endif

// The fastest kernel this processor runs, chosen once at start-up.
inline Kernel best_kernel()
{
    Kernel best = Kernel::scalar;
    for (Kernel kernel : all_kernels)
        if (kernel_runs_here(kernel))
            best = kernel;
    return best;
}
