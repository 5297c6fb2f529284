// SPDX-License-Identifier: MIT
// The kernel benchmark's inputs, for it and for the instruction counts
// (kernel_count.cpp), so that both measure the same bytes: the same kind
// and size always give the same text.
#pragma once

#include "number_lines.h"

#include <cstddef>
#include <random>
#include <string>

inline constexpr const char *bench_input_names[] = {"number_lines", "single_blanks", "long_lines",
                                                    "one_token", "random_bytes"};
inline constexpr int bench_input_kinds = sizeof bench_input_names / sizeof *bench_input_names;

// Lines of numbers, cut to size.
inline std::string
bench_lines(size_t size, unsigned min_count, unsigned max_count, unsigned max_gap, unsigned seed)
{
    std::string text = number_lines(size, seed, min_count, max_count, max_gap);
    text.resize(size);
    return text;
}

inline std::string bench_random_bytes(size_t size, bool token_bytes_only)
{
    std::mt19937 rng(5);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = token_bytes_only ? (char)('0' + rng() % 10) : (char)(rng() & 0xff);
    return bytes;
}

// The input of one kind, in the order of bench_input_names.
inline std::string bench_input(int kind, size_t size)
{
    switch (kind) {
    case 0:
        return bench_lines(size, 1, 9, 3, 1);  // lines of numbers
    case 1:
        return bench_lines(size, 1, 9, 1, 2);  // the same, single blanks
    case 2:
        return bench_lines(size, 160, 180, 1, 3);  // lines of about 1000 bytes
    case 3:
        return bench_random_bytes(size, true);  // one token
    default:
        return bench_random_bytes(size, false);  // random bytes
    }
}
