// SPDX-License-Identifier: MIT
// Lines of numbers, the input splitinput is made for, for the tests and the
// benchmark alike: the same arguments always give the same text.
#pragma once

#include <random>
#include <string>

// Lines of min_count to max_count numbers of 1 to 6 digits, 1 to max_gap
// blanks apart, until the text is at least size bytes long.
inline std::string number_lines(size_t size, unsigned seed, unsigned min_count = 1,
                                unsigned max_count = 9, unsigned max_gap = 3)
{
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        unsigned count = min_count + rng() % (max_count - min_count + 1);
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0)
                text.append(1 + rng() % max_gap, ' ');
            text += std::to_string(rng() % 1000000).substr(0, 1 + rng() % 6);
        }
        text += '\n';
    }
    return text;
}
