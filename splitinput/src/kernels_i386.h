// SPDX-License-Identifier: MIT
// The kernels of 32-bit x86, slowest first, and the dispatch over them:
// those of x86-64 but AVX-512, which needs 64-bit pdep and popcnt.
#pragma once

#include "split_rule.h"
#include "split_tables.h"

enum class Kernel { scalar, ssse3, avx2 };
inline constexpr Kernel all_kernels[] = {Kernel::scalar, Kernel::ssse3, Kernel::avx2};

inline const char *kernel_name(Kernel kernel)
{
    switch (kernel) {
    case Kernel::scalar:
        return "scalar";
    case Kernel::ssse3:
        return "ssse3";
    case Kernel::avx2:
        return "avx2";
    }
    return "?";
}

inline bool kernel_runs_here(Kernel kernel)
{
    __builtin_cpu_init();
    switch (kernel) {
    case Kernel::scalar:
        return true;
    case Kernel::ssse3:
        return __builtin_cpu_supports("ssse3");
    case Kernel::avx2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
}

inline size_t split_block(Kernel kernel, const unsigned char *in, size_t n, unsigned char *out,
                          bool *in_token)
{
    switch (kernel) {
    case Kernel::scalar:
        break;
    case Kernel::ssse3:
        return split_ssse3(in, n, out, in_token);
    case Kernel::avx2:
        return split_avx2(in, n, out, in_token);
    }
    return split_scalar(in, n, out, in_token);
}

// How much of in[0, n) is, from its start, its own output (plain_length).
inline size_t split_plain(Kernel kernel, const unsigned char *in, size_t n)
{
    return kernel == Kernel::avx2 ? plain_avx2(in, n) : plain_length(in, n);
}
