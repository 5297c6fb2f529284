// SPDX-License-Identifier: MIT
// Compares two byte strings of any size and, where they differ, says how:
// both sizes, and the first offset at which they part, with a few bytes
// around it from each, escaped.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

inline std::string escaped_bytes(const std::string &bytes, size_t from, size_t count)
{
    std::string text;
    for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
        unsigned char c = (unsigned char)bytes[i];
        if (c == '\n')
            text += "\\n";
        else if (c == '\\' || c == '"')
            text += std::string("\\") + (char)c;
        else if (c >= ' ' && c < 0x7f)
            text += (char)c;
        else {
            char hex[8];
            (void)snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

// EXPECT_TRUE(same_bytes(got, expected)).
inline testing::AssertionResult same_bytes(const std::string &got, const std::string &expected)
{
    if (got == expected)
        return testing::AssertionSuccess();
    size_t common = std::min(got.size(), expected.size());
    size_t at =
        (size_t)(std::mismatch(got.begin(), got.begin() + (ptrdiff_t)common, expected.begin())
                     .first -
                 got.begin());
    size_t from = at < 8 ? 0 : at - 8;
    return testing::AssertionFailure()
           << "got " << got.size() << " bytes where " << expected.size()
           << " were expected, first differing at byte " << at << ": from byte " << from
           << ", got \"" << escaped_bytes(got, from, 24) << "\", expected \""
           << escaped_bytes(expected, from, 24) << "\"";
}
