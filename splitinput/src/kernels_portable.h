// SPDX-License-Identifier: MIT
// Every other processor has the scalar loop alone.
#pragma once

#include "split_rule.h"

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

// How much of in[0, n) is, from its start, its own output (plain_length).
inline size_t split_plain(Kernel, const unsigned char *in, size_t n)
{
    return plain_length(in, n);
}
