// SPDX-License-Identifier: MIT
// The kernels of AArch64, slowest first, and the dispatch over them.
#pragma once

#include "split_neon.h"
#include "split_rule.h"

enum class Kernel { scalar, neon };
inline constexpr Kernel all_kernels[] = {Kernel::scalar, Kernel::neon};

inline const char *kernel_name(Kernel kernel)
{
    switch (kernel) {
    case Kernel::scalar:
        return "scalar";
    case Kernel::neon:
        return "neon";
    }
    return "?";
}

inline bool kernel_runs_here(Kernel)
{
    return true;
}

inline size_t split_block(Kernel kernel, const unsigned char *in, size_t n, unsigned char *out,
                          bool *in_token)
{
    switch (kernel) {
    case Kernel::scalar:
        break;
    case Kernel::neon:
        return split_neon(in, n, out, in_token);
    }
    return split_scalar(in, n, out, in_token);
}

// How much of in[0, n) is, from its start, its own output (plain_length,
// in NEON here).
inline size_t split_plain(Kernel, const unsigned char *in, size_t n)
{
    return plain_length(in, n);
}
