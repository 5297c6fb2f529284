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
    std::vector<KernelHere> kernels{{Kernel::scalar, "scalar"}};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back({Kernel::ssse3, "ssse3"});
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({Kernel::avx2, "avx2"});
#elif defined(__aarch64__)
    kernels.push_back({Kernel::neon, "neon"});
#endif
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
