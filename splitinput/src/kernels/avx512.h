// SPDX-License-Identifier: MIT
// The AVX-512 kernel (x86-64): byte compression instead of a table.
//
// Per step of 64 bytes: two compares give the blank and newline masks in
// general registers, and drop = blank & ((separator << 1) | carry), the
// carry being bit 63 of the previous step's separators (at a block's start,
// whether no token is open). A blend turns blanks into newlines. A clean
// step (nothing dropped, no newline) is stored as it is. Otherwise each half
// is widened into pairs (each byte twice) with vpermb, and pdep builds the
// half's 64-bit keep mask: a byte's first copy is kept unless dropped, its
// second only for a newline. vpcompressb in its register form packs the kept
// bytes, stored with one unaligned 64-byte store; the pointer advances by
// the count of kept bytes. The clean-first mode also tests pairs of steps
// for a long token, which it stores as it is. The branch-free mode, where
// its steps mostly drop nothing and hold one newline at most, inserts that
// newline's second copy with one vpermb instead of compressing the step.
//
// Each store ends within twice the input consumed so far, so the kernel
// writes only inside split_room(n). The designs tried here and measured
// slower are in splitinput/KERNELS.md.
#pragma once

#include "../split_rule.h"
#include "tuning.h"

#include <array>

#include <immintrin.h>

// What the kernel is built for, stated once, as for the table kernels. The
// tests build it with its instructions emulated, where the processor lacks
// them, by defining SPLIT_AVX512_TARGET as nothing first.
#define SPLIT_AVX512_FEATURES "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"
#ifndef SPLIT_AVX512_TARGET
#define SPLIT_AVX512_TARGET __attribute__((target(SPLIT_AVX512_FEATURES)))
#endif

// vpermb indices that repeat each byte of one half twice: 0 0 1 1 ... 31 31
// for the low half, 32 32 ... 63 63 for the high one.
constexpr std::array<uint8_t, 64> make_pairs(uint8_t first)
{
    std::array<uint8_t, 64> pairs{};
    for (unsigned k = 0; k < 64; ++k)
        pairs[k] = (uint8_t)(first + k / 2);
    return pairs;
}
alignas(64) inline constexpr std::array<uint8_t, 64> pairs_low = make_pairs(0);
alignas(64) inline constexpr std::array<uint8_t, 64> pairs_high = make_pairs(32);

// Steps run in chunks, each in one of two modes; the chunk and the
// thresholds are in tuning.h.

// vpermb indices 0 1 2 ... 63.
constexpr std::array<uint8_t, 64> make_iota()
{
    std::array<uint8_t, 64> iota{};
    for (unsigned k = 0; k < 64; ++k)
        iota[k] = (uint8_t)k;
    return iota;
}
alignas(64) inline constexpr std::array<uint8_t, 64> step_iota = make_iota();

// One half's output: its 32 bytes as pairs, packed by the keep mask built
// from its 32 bits of drop and newline, stored whole; returns the new end.
// The compress merges into its own source, the widened half: the zeroing
// form chains every step to the one before on Zen 5, and merging into a
// constant costs a register copy. The bytes past the kept count are never
// used.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline unsigned char *
write_half_avx512(unsigned char *o, __m512i text, __m512i pairs, uint64_t keep)
{
    // Zero-masked with every bit set: the same instruction as the plain
    // form, which gcc 12 falsely warns of as maybe uninitialized.
    __m512i doubled = _mm512_maskz_permutexvar_epi8(~uint64_t{0}, pairs, text);
    _mm512_storeu_si512(o, _mm512_mask_compress_epi8(doubled, keep, doubled));
    return o + __builtin_popcountll(keep);
}

// The keep mask of one half, from its 32 bits of bytes not dropped and of
// newline: a byte's first copy is kept unless dropped, its second only for
// a newline.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline uint64_t
keep_avx512(uint64_t kept, uint64_t newline)
{
    return _pdep_u64(kept, 0x5555555555555555) | _pdep_u64(newline, 0xaaaaaaaaaaaaaaaa);
}

// The step at p: its text (blanks turned into newlines), what it drops and
// where its newlines are; *carry goes from step to step.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline __m512i
classify_avx512(const unsigned char *p, uint64_t *carry, uint64_t *drop, uint64_t *newlines)
{
    __m512i v = _mm512_loadu_si512(p);
    uint64_t blanks = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
    *newlines = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    uint64_t separators = blanks | *newlines;
    *drop = blanks & (separators << 1 | *carry);
    *carry = separators >> 63;
    return _mm512_mask_blend_epi8(blanks, v, _mm512_set1_epi8('\n'));
}

// A step that is not clean: both halves compressed. What bounds this step
// is the count of its instructions, not any one of them.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline unsigned char *
compress_step_avx512(unsigned char *o, __m512i text, uint64_t drop, uint64_t newlines, __m512i low,
                     __m512i high)
{
    // One complement for both halves, where gcc makes one for each: the
    // instruction saved measured +2% to +3% on lines of numbers, +3% to +6%
    // on lines of words and +4% to +10% on single blanks (AMD EPYC Zen 4,
    // at the program's layout); the rest within the noise of code layout.
    uint64_t kept = ~drop;
    o = write_half_avx512(o, text, low, keep_avx512(kept, newlines));
    return write_half_avx512(o, text, high, keep_avx512(kept >> 32, newlines >> 32));
}

// The step at p when it drops nothing and holds at most one newline (the
// one set bit of newlines, if any): its output is its text with that
// newline twice, 64 or 65 bytes. The bytes after the newline move up by
// one, and the last one, the step's byte 63 as text (a blank in it is kept,
// so a newline), is stored on its own, read from p rather than taken out of
// the vector. With no newline nothing moves and that byte lies past the
// output, where the next store writes over it. Returns the new end.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline unsigned char *
insert_step_avx512(unsigned char *o, const unsigned char *p, __m512i text, uint64_t newlines,
                   __m512i iota)
{
    unsigned char last = p[63] == ' ' ? '\n' : p[63];
    // Every index past the newline's (none when newlines is 0 or only bit
    // 63 is set) takes the byte before it.
    uint64_t after = ~((newlines << 1) - 1);
    __m512i from = _mm512_mask_sub_epi8(iota, after, iota, _mm512_set1_epi8(1));
    _mm512_storeu_si512(o, _mm512_maskz_permutexvar_epi8(~uint64_t{0}, from, text));
    o[64] = last;
    return o + 64 + (newlines != 0);
}

// Whether a step can be inserted: it drops nothing, and holds at most one
// newline.
inline bool insertable(uint64_t drop, uint64_t newlines)
{
    return (drop | (newlines & (newlines - 1))) == 0;
}

// Whether the 128 bytes at p hold no blank and no newline, tested as "no
// byte at or below the blank" (one compare a step; a tab or a NUL fails it
// too, and takes the ordinary path). Such a pair of steps is its own output,
// and leaves a token open.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline bool
plain_pair_avx512(const unsigned char *p, __m512i *v0, __m512i *v1)
{
    *v0 = _mm512_loadu_si512(p);
    *v1 = _mm512_loadu_si512(p + 64);
    const __m512i blank = _mm512_set1_epi8(' ');
    return (_mm512_cmple_epu8_mask(*v0, blank) | _mm512_cmple_epu8_mask(*v1, blank)) == 0;
}

// plain_length, 128 bytes a test with plain_pair_avx512, then 64; stops
// at a group of 64 bytes that is not plain.
SPLIT_AVX512_TARGET inline size_t plain_avx512(const unsigned char *in, size_t n)
{
    const __m512i blank = _mm512_set1_epi8(' ');
    size_t i = 0;
    __m512i v0, v1;
    for (; n - i >= 128 && plain_pair_avx512(in + i, &v0, &v1); i += 128) {
    }
    if (n - i >= 64 && _mm512_cmple_epu8_mask(_mm512_loadu_si512(in + i), blank) == 0)
        i += 64;
    return i;
}

// A clean-first chunk of steps, from *at up to end: when try_pairs, pair
// by pair first, and from a pair that is not plain on, step by step; *pairs
// then says whether a plain pair was found. Advances *at, *out and *carry,
// and returns how many of its steps were dirty.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline unsigned
clean_first_chunk_avx512(const unsigned char *in, size_t *at, size_t end, unsigned char **out,
                         uint64_t *carry, bool try_pairs, bool *pairs, __m512i low, __m512i high)
{
    uint64_t c = *carry, drop, newlines;
    unsigned char *o = *out;
    unsigned dirty = 0;
    size_t i = *at;
    if (try_pairs) {
        unsigned plain = 0;
        for (; i + 128 <= end; i += 128) {
            __m512i v0, v1;
            if (!plain_pair_avx512(in + i, &v0, &v1))
                break;
            ++plain;
            _mm512_storeu_si512(o, v0);
            _mm512_storeu_si512(o + 64, v1);
            o += 128;
            c = 0;
        }
        *pairs = plain > 0;
    }
    for (; i < end; i += 64) {
        __m512i text = classify_avx512(in + i, &c, &drop, &newlines);
        if ((drop | newlines) == 0) {
            _mm512_storeu_si512(o, text);
            o += 64;
            continue;
        }
        ++dirty;
        o = compress_step_avx512(o, text, drop, newlines, low, high);
    }
    *out = o;
    *carry = c;
    *at = end;
    return dirty;
}

SPLIT_AVX512_TARGET inline size_t
split_avx512(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    const __m512i low = _mm512_loadu_si512(pairs_low.data());
    const __m512i high = _mm512_loadu_si512(pairs_high.data());
    const __m512i iota = _mm512_loadu_si512(step_iota.data());
    uint64_t carry = *in_token ? 0 : 1, drop, newlines;
    unsigned char *o = out;
    size_t i = 0;
    bool branch_free = false, pairs = true, inserting = false;
    for (unsigned chunk = 0; i + 64 <= n; ++chunk) {
        size_t end =
            n - i >= size_t{64} * avx512_chunk ? i + size_t{64} * avx512_chunk : n - (n - i) % 64;
        unsigned dirty = 0;
        if (branch_free) {
            if (inserting) {
                for (; i < end; i += 64) {
                    __m512i text = classify_avx512(in + i, &carry, &drop, &newlines);
                    dirty += (drop | newlines) != 0;
                    if (insertable(drop, newlines))
                        o = insert_step_avx512(o, in + i, text, newlines, iota);
                    else
                        o = compress_step_avx512(o, text, drop, newlines, low, high);
                }
            } else {
                // A step ahead: each step's masks are made while the step
                // before is compressed. Measured at the program's layout,
                // AMD EPYC Zen 4: lines of numbers +3% to +13% (the most
                // when the machine was busiest), nothing slower.
                __m512i text = classify_avx512(in + i, &carry, &drop, &newlines);
                for (; i + 64 < end; i += 64) {
                    uint64_t step_drop = drop, step_newlines = newlines;
                    __m512i next = classify_avx512(in + i + 64, &carry, &drop, &newlines);
                    dirty += (step_drop | step_newlines) != 0;
                    o = compress_step_avx512(o, text, step_drop, step_newlines, low, high);
                    text = next;
                }
                dirty += (drop | newlines) != 0;
                o = compress_step_avx512(o, text, drop, newlines, low, high);
                i += 64;
            }
            branch_free = dirty > avx512_to_clean_first;
            inserting = dirty <= avx512_insert_dirty;
            continue;
        }
        bool try_pairs = pairs || chunk % avx512_pairs_retry == 0;
        dirty = clean_first_chunk_avx512(in, &i, end, &o, &carry, try_pairs, &pairs, low, high);
        branch_free = dirty >= avx512_to_branch_free;
        inserting = false;
    }
    *in_token = carry == 0;
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}
