// SPDX-License-Identifier: MIT
// The token rule stated line by line, for checking the programs against:
// each line (up to and including its newline, or to the end of the input)
// is cut at runs of blanks, and each piece is written followed by a newline.
#pragma once

#include <string>

inline std::string tokens_by_line(const std::string &input)
{
    std::string out;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        end = end == std::string::npos ? input.size() : end + 1;
        for (size_t i = start; i < end;) {
            size_t j = i;
            while (j < end && input[j] != ' ')
                ++j;
            if (j > i)
                out += input.substr(i, j - i) + "\n";
            i = j + 1;
        }
        start = end;
    }
    return out;
}
