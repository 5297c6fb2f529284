// SPDX-License-Identifier: MIT
// The one interface to the splitting kernels, for the program, the tests,
// the fuzzers and the benchmark. Each instruction set's header declares the
// kernels this architecture builds:
//
//   enum class Kernel { scalar, ... };       fastest last
//   all_kernels                              every Kernel value, in that order
//   kernel_name(Kernel)                      "scalar", "avx2", ...
//   kernel_runs_here(Kernel)                 whether this processor has its features
//   split_block(Kernel, in, n, out, &in_token)
//
// each reached through one switch. Every kernel has the meaning of
// split_scalar (split_rule.h) and writes within split_room(n).
#pragma once

#include "split_rule.h"

#if defined(__x86_64__) || defined(__i386__)
#include "split_x86.h"
#elif defined(__aarch64__)
#include "split_neon.h"
#else

enum class Kernel { scalar };
inline constexpr Kernel all_kernels[] = {Kernel::scalar};

inline const char *kernel_name(Kernel)
{
    return "scalar";
}

inline bool kernel_runs_here(Kernel)
{
    return true;
}

inline size_t split_block(Kernel, const unsigned char *in, size_t n, unsigned char *out,
                          bool *in_token)
{
    return split_scalar(in, n, out, in_token);
}

#endif

// How much splitinput reads at a time, and the pieces it splits each read
// into, each piece's tokens written before the next is split; the tests and
// the benchmark feed the kernels the same way. Chosen by measurement (see
// the README's performance section): reads of this size cost the least
// time in the system, and the pieces keep the output buffer small enough
// that resident memory stays within 4 MiB even for newlines only, whose
// output is twice the input.
inline constexpr size_t split_block_size = size_t{1} << 20;
inline constexpr size_t split_piece_size = size_t{256} << 10;
static_assert(split_block_size % split_piece_size == 0);

// The fastest kernel this processor runs, chosen once at start-up.
inline Kernel best_kernel()
{
    Kernel best = Kernel::scalar;
    for (Kernel kernel : all_kernels)
        if (kernel_runs_here(kernel))
            best = kernel;
    return best;
}
