// SPDX-License-Identifier: MIT
// The kernels this processor runs, and a kernel run over an input fed in
// blocks cut at chosen places, as the program feeds it read by read.
#pragma once

#include "split.h"
#include "split_feed.h"

#include <string>
#include <vector>

struct KernelHere {
    Kernel kernel;
    const char *name;
};

// Every kernel this processor runs, the fastest last.
inline std::vector<KernelHere> kernels_here()
{
    std::vector<KernelHere> kernels;
    for (Kernel kernel : all_kernels)
        if (kernel_runs_here(kernel))
            kernels.push_back({kernel, kernel_name(kernel)});
    return kernels;
}

// Kernel through split_block, fed as the program feeds it.
inline std::string split_in_blocks(Kernel kernel, const std::string &input,
                                   const std::vector<size_t> &cuts)
{
    auto split = [kernel](const unsigned char *in, size_t n, unsigned char *out, bool *in_token) {
        return split_block(kernel, in, n, out, in_token);
    };
    return split_fed_in_blocks(split, input, cuts);
}
