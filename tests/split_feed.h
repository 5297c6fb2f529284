// SPDX-License-Identifier: MIT
// Feeds an input to a splitting function in blocks cut at chosen places, as
// the program feeds its kernel read by read, and returns the whole output.
#pragma once

#include "split_rule.h"

#include <string>
#include <vector>

// split has the signature of split_scalar. Each block's output goes to a
// buffer of exactly the promised room, so that a sanitizer sees any store
// beyond it.
template <typename Split>
std::string
split_fed_in_blocks(Split split, const std::string &input, const std::vector<size_t> &cuts)
{
    std::string out;
    bool in_token = false;
    size_t start = 0;
    auto feed = [&](size_t end) {
        std::vector<unsigned char> room(split_room(end - start));
        size_t n =
            split((const unsigned char *)input.data() + start, end - start, room.data(), &in_token);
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
