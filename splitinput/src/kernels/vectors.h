// SPDX-License-Identifier: MIT
// The vector kernel: the table design of tables.h (each byte kept, dropped
// or doubled; a group of 8 bytes' classes, read as a base-3 number, picks a
// 16-byte shuffle that writes the group's output with one permute and one
// 16-byte store), in the compiler's generic 16-byte vectors, so that one
// source serves every architecture with a 16-byte byte permute: pshufb on
// x86, vperm on POWER and on IBM Z from z13, two vtbl on 32-bit Arm. The
// classes come from vector compares, and the base-3 number from vector
// adds and one 64-bit multiply a group, so that no architecture needs a
// movemask of its own.
//
// Not built, and why: powerpc and ppc64 (AltiVec where HWCAP says): Debian
// 12's g++ refuses target("altivec") on a function, as it changes the
// vector ABI, so the kernel would need a translation unit of its own built
// with -maltivec and no vector type at its interface, which a header-only
// registry does not have. armel: its processors (ARMv5TE) have no NEON.
// riscv64's V and loong64's LSX are not tried yet.
#pragma once

#include "../split_rule.h"
#include "group_table.h"
#include "tuning.h"

#include <cstdint>

// The target of every function below, one string per architecture: what
// the registry names as the kernel's target, and what lets the compiler use
// the permute in a build for the baseline. Every helper carries it too:
// GCC inlines no function of the baseline into a z13 one on s390x, which
// is also why the copies are __builtin_memcpy (the C library's fortified
// memcpy is such a function, and must be inlined) and the table is read
// through a plain pointer, not std::array's operator[].
#if defined(__x86_64__) || defined(__i386__)
#define SPLIT_VECTORS_TARGET "ssse3"
#elif defined(__s390x__)
#define SPLIT_VECTORS_TARGET "arch=z13"
#elif defined(__arm__)
#define SPLIT_VECTORS_TARGET "fpu=neon"
#elif defined(__powerpc64__) && defined(__VSX__)
// VSX is in Debian ppc64el's baseline (POWER8): no target, no need.
#define SPLIT_VECTORS_TARGET ""
#else
#error "the vector kernel is not built for this architecture"
#endif
#if defined(__powerpc64__)
#define SPLIT_VECTORS_FUNCTION
#else
#define SPLIT_VECTORS_FUNCTION __attribute__((target(SPLIT_VECTORS_TARGET)))
#endif

typedef unsigned char vector_bytes __attribute__((vector_size(16)));
typedef uint64_t vector_words __attribute__((vector_size(16)));
typedef uint16_t vector_shorts __attribute__((vector_size(16)));

SPLIT_VECTORS_FUNCTION inline vector_bytes load16(const unsigned char *p)
{
    vector_bytes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The byte permute: a shuffle of one vector by a variable selector. Clang
// has no __builtin_shuffle; it builds the kernel on x86 alone (for the
// fuzzers), with pshufb named.
SPLIT_VECTORS_FUNCTION inline vector_bytes permute16(vector_bytes v, vector_bytes selector)
{
#if defined(__clang__)
    typedef char vector_chars __attribute__((vector_size(16)));
    return (vector_bytes)__builtin_ia32_pshufb128((vector_chars)v, (vector_chars)selector);
#else
    return __builtin_shuffle(v, selector);
#endif
}

// A step is 64 bytes, four vectors. Classing one gives its texts (a blank
// turned into the newline that ends its token), the compare masks of its
// dropped bytes (a blank after a blank or a newline) and of its doubled
// ones (the newlines), and whether it is clean: nothing dropped, nothing
// doubled, so that its text is its output. The bytes before it are read
// from in - 1, except in a block's first step, where a blank stands for
// "no token open" and a token byte for an open one.
SPLIT_VECTORS_FUNCTION inline bool
classify_vectors(const unsigned char *in, bool first, bool in_token, vector_bytes text[4],
                 vector_bytes dropped[4], vector_bytes doubled[4])
{
    vector_bytes any{};
    for (size_t k = 0; k < 4; ++k) {
        vector_bytes v = load16(in + 16 * k), before;
        if (k == 0 && first) {
            unsigned char bytes[16];
            bytes[0] = in_token ? 'x' : ' ';
            __builtin_memcpy(bytes + 1, in, 15);
            before = load16(bytes);
        } else {
            before = load16(in + 16 * k - 1);
        }
        vector_bytes blank = (vector_bytes)(v == ' ');
        vector_bytes after_separator = (vector_bytes)((before == ' ') | (before == '\n'));
        dropped[k] = blank & after_separator;
        doubled[k] = (vector_bytes)(v == '\n');
        text[k] = v ^ (blank & (' ' ^ '\n'));
        any |= dropped[k] | doubled[k];
    }
    vector_words words = (vector_words)any;
    return (words[0] | words[1]) == 0;
}

// The table offsets (16 times the base-3 number) of a step's eight groups,
// in order. The classes (0 kept, 1 dropped, 2 doubled), weighted 1 and 3
// by pairs in 16-bit lanes, give four digits of base 9 in each 64-bit
// half, and one multiply adds them, weighted 1, 9, 81 and 729, into its
// top 16 bits: no sum below them reaches 2^16, so none carries into them.
// Which byte of a lane comes first, and so the weights' order, is the byte
// order's. On 32-bit processors the multiply is three, and the code is
// still shorter than with the 8-bit masks and tables it replaced (see
// KERNELS.md).
SPLIT_VECTORS_FUNCTION inline void
vector_offsets(const vector_bytes dropped[4], const vector_bytes doubled[4], uint32_t offset[8])
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t by9 = 729u | 81ull << 16 | 9ull << 32 | 1ull << 48;
#else
    const uint64_t by9 = 1u | 9ull << 16 | 81ull << 32 | 729ull << 48;
#endif
    static_assert(8 * (1 + 9 + 81 + 729) == table_entries - 1, "the largest sum is the last entry");
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k) {
        vector_shorts h = (vector_shorts)((dropped[k] & 1) | (doubled[k] & 2));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        vector_shorts first = h & 0xff, second = h >> 8;
#else
        vector_shorts first = h >> 8, second = h & 0xff;
#endif
        vector_words pairs = (vector_words)(first + second + (second << 1));
        offset[2 * k] = (uint32_t)((pairs[0] * by9) >> 48 << 4);
        offset[2 * k + 1] = (uint32_t)((pairs[1] * by9) >> 48 << 4);
    }
}

SPLIT_VECTORS_FUNCTION inline unsigned char *
write_vector_text(unsigned char *o, const vector_bytes text[4])
{
    __builtin_memcpy(o, text, 64);
    return o + 64;
}

// Each group's output, by its entry's shuffle, as one 16-byte store whose
// bytes past the output are garbage that the next store overwrites. The
// entries name the places 0 to 7 of a group; the second group of a vector
// takes them plus 8. Its length, in byte 15, becomes an index too, modulo
// 16 as the permute takes it: 16 + 8 picks byte 8, the first newline of a
// group of eight, as 16 picks byte 0 for the first group.
SPLIT_VECTORS_FUNCTION inline unsigned char *
write_vector_table(unsigned char *o, const vector_bytes text[4], const uint32_t offset[8])
{
    const vector_bytes second_group = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    constexpr const uint8_t *entries = group_table[0].data();
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k) {
        const uint8_t *first = entries + offset[2 * k];
        vector_bytes out = permute16(text[k], load16(first));
        __builtin_memcpy(o, &out, 16);
        o += first[15];
        const uint8_t *second = entries + offset[2 * k + 1];
        out = permute16(text[k], load16(second) + second_group);
        __builtin_memcpy(o, &out, 16);
        o += second[15];
    }
    return o;
}

// The two modes, as the table kernels have them (tables.h), with their
// thresholds in tuning.h.

// Clean-first, from in + *at on, until vector_kernel_to_branch_free dirty
// steps in a row or the last whole step before n; returns the new end of
// the output.
SPLIT_VECTORS_FUNCTION inline unsigned char *
clean_first_vectors(const unsigned char *in, size_t n, size_t *at, unsigned char *o)
{
    vector_bytes text[4], dropped[4], doubled[4];
    uint32_t offset[8];
    size_t i = *at;
    for (unsigned dirty = 0; dirty < vector_kernel_to_branch_free && i + 64 <= n; i += 64) {
        if (classify_vectors(in + i, false, false, text, dropped, doubled)) {
            o = write_vector_text(o, text);
            dirty = 0;
            continue;
        }
        ++dirty;
        vector_offsets(dropped, doubled, offset);
        o = write_vector_table(o, text, offset);
    }
    *at = i;
    return o;
}

// The meaning of split_scalar; whole steps here, the tail to split_scalar.
SPLIT_VECTORS_FUNCTION inline size_t
split_vectors(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    if (n < 64)
        return split_scalar(in, n, out, in_token);
    unsigned char *o = out;
    vector_bytes text[4], dropped[4], doubled[4];
    uint32_t offset[8];
    if (classify_vectors(in, true, *in_token, text, dropped, doubled)) {
        o = write_vector_text(o, text);
    } else {
        vector_offsets(dropped, doubled, offset);
        o = write_vector_table(o, text, offset);
    }
    size_t i = 64;
    while (i + 64 <= n) {
        o = clean_first_vectors(in, n, &i, o);
        if (i + 64 > n)
            break;
        bool clean = classify_vectors(in + i, false, false, text, dropped, doubled);
        vector_offsets(dropped, doubled, offset);
        unsigned clean_run = 0;
        for (i += 64; i + 64 <= n && clean_run < vector_kernel_to_clean_first; i += 64) {
            vector_bytes next_text[4];
            uint32_t next_offset[8];
            bool next_clean = classify_vectors(in + i, false, false, next_text, dropped, doubled);
            vector_offsets(dropped, doubled, next_offset);
            o = write_vector_table(o, text, offset);
            clean_run = clean ? clean_run + 1 : 0;
            __builtin_memcpy(text, next_text, sizeof text);
            __builtin_memcpy(offset, next_offset, sizeof offset);
            clean = next_clean;
        }
        o = clean ? write_vector_text(o, text) : write_vector_table(o, text, offset);
    }
    *in_token = in[i - 1] != ' ' && in[i - 1] != '\n';
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}
