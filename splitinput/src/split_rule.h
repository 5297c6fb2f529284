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
#include <cstring>

// The output room's one promise beyond the output itself: a kernel may
// store up to this many bytes past the end of what it has written. The
// table kernels' group store (16 bytes) writes a group's output, 0 to 16
// bytes, and garbage after it, up to 16 bytes past. Their wider stores
// (AVX2's 32 bytes) write output only. The other stores that run past the
// output (the AVX-512 kernel's 64-byte store of each half and the last
// byte of an inserted step, NEON's 8-byte stores) each end within twice
// the input consumed so far, which the room holds anyway.
inline constexpr size_t split_slack = 16;

// Room that out must have for n input bytes: every byte may be a newline.
constexpr size_t split_room(size_t n)
{
    return 2 * n + split_slack;
}

// Returns how many bytes were written to out.
inline size_t split_scalar(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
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

// How much of in[0, n), from its start, is whole groups of 64 bytes with no
// byte at or below the blank: no blank and no newline, so bytes of one
// token, which are their own output. (A tab, a NUL or another control byte
// ends the stretch too, though it belongs to a token; the kernel takes it
// from there.) This form, in the compiler's generic 16-byte vectors, is
// what every kernel without its own scan uses: SSE2 on x86, NEON on arm64,
// plain words elsewhere. It scans at about memcpy's speed (AMD EPYC Zen 4).
inline size_t plain_length(const unsigned char *in, size_t n)
{
    typedef unsigned char bytes16 __attribute__((vector_size(16)));
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        bytes16 a, b, c, d;
        memcpy(&a, in + i, 16);
        memcpy(&b, in + i + 16, 16);
        memcpy(&c, in + i + 32, 16);
        memcpy(&d, in + i + 48, 16);
        bytes16 ab = a < b ? a : b, cd = c < d ? c : d, least = ab < cd ? ab : cd;
        auto low = least <= ' ';
        uint64_t halves[2];
        memcpy(halves, &low, sizeof halves);
        if ((halves[0] | halves[1]) != 0)
            break;
    }
    return i;
}
