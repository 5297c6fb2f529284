// SPDX-License-Identifier: MIT
// Cutting a stream of bytes into tokens, one per output line: the rule,
// stated once as the scalar loop that every kernel must match.
//
// A blank (0x20) ends the token it follows; a newline is the last byte of
// its line's last token, so it is written and then ends that token (the
// line's output ends in an empty line); every other byte, NUL, tab and
// carriage return included, belongs to a token. Each token is followed by
// one newline. The state carried from one block to the next is whether the
// last byte seen was inside a token, so blocks may be cut anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// The output room's one promise beyond the output itself: a kernel may
// store up to this many bytes past the end of what it writes, since the
// table kernels' widest store (16 bytes) writes a group's output and
// garbage after it. (The AVX-512 kernel's 64-byte stores stay within twice
// the input it has consumed, which the room holds anyway.)
inline constexpr size_t split_slack = 16;

// Room that out must have for n input bytes: every byte may be a newline.
constexpr size_t split_room(size_t n)
{
    return 2 * n + split_slack;
}

// Returns how many bytes were written to out.
inline size_t split_scalar(const unsigned char *in, size_t n, unsigned char *out,
                           bool *in_token)
{
    unsigned char *o = out;
    bool open = *in_token;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = in[i];
        if (c == ' ') {
            if (open)
                *o++ = '\n';
            open = false;
        } else if (c == '\n') {
            *o++ = '\n';
            *o++ = '\n';
            open = false;
        } else {
            *o++ = c;
            open = true;
        }
    }
    *in_token = open;
    return (size_t)(o - out);
}

// The newline that ends a token still open at the end of the input.
inline size_t split_end(bool in_token, unsigned char *out)
{
    if (in_token)
        *out = '\n';
    return in_token ? 1 : 0;
}
