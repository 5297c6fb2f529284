// SPDX-License-Identifier: MIT
// Runs a splitting kernel over an input fed in blocks cut at chosen places,
// as the program feeds it read by read.
#pragma once

#include "split.h"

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

// Each block's output goes to a buffer of exactly the promised room, so
// that a sanitizer sees any store beyond it.
inline std::string split_in_blocks(Kernel kernel, const std::string &input,
                                   const std::vector<size_t> &cuts)
{
    std::string out;
    bool in_token = false;
    size_t start = 0;
    auto feed = [&](size_t end) {
        std::vector<unsigned char> room(split_room(end - start));
        size_t n = split_block(kernel, (const unsigned char *)input.data() + start,
                               end - start, room.data(), &in_token);
        out.append((const char *)room.data(), n);
        start = end;
    };
    for (size_t cut : cuts)
        feed(cut < start ? start : cut > input.size() ? input.size() : cut);
    feed(input.size());
    std::vector<unsigned char> room(split_room(0));
    out.append((const char *)room.data(), split_end(in_token, room.data()));
    return out;
}
