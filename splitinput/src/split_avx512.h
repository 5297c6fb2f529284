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
// the count of kept bytes. (The form that compresses straight to memory is
// microcoded on Zen 4 and some 30 times slower: never use it.)
//
// Each store ends within twice the input consumed so far, so the kernel
// writes only inside split_room(n).
#pragma once

#include "split_rule.h"

#include <array>

#include <immintrin.h>

// The tests build this kernel with its instructions emulated, where the
// processor lacks them, by defining this as nothing first.
#ifndef SPLIT_AVX512_TARGET
#define SPLIT_AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
#endif

inline bool avx512_kernel_runs_here()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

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

// Steps run in chunks, each in one of two modes, the same words as the
// table kernels'. Clean-first: a clean step (nothing dropped, no newline) is
// stored as it is, a dirty one compressed. Branch-free: every step is
// compressed, with no branch on cleanness, which random bytes, dirty in
// about one step of five, mispredict badly (AMD EPYC Zen 4: 10.8 GB/s with
// the branch, 14.1 without).
//
// Steps in a chunk: 32 (Zen 4, and kept on Zen 5).
inline constexpr unsigned avx512_chunk = 32;
// Dirty steps in a chunk that switch clean-first to branch-free: 5; at 8
// random bytes lost 24% (Zen 5).
inline constexpr unsigned avx512_to_branch_free = 5;
// Dirty steps in a chunk at or under which branch-free switches back to
// clean-first: 3; at 1 lines of about 1000 bytes lost 43% (Zen 5).
inline constexpr unsigned avx512_to_clean_first = 3;

// One half's output: its 32 bytes as pairs, packed by the keep mask built
// from its 32 bits of drop and newline, stored whole; returns the new end.
SPLIT_AVX512_TARGET __attribute__((always_inline)) inline unsigned char *
write_half_avx512(unsigned char *o, __m512i text, __m512i pairs, uint64_t drop, uint64_t newline)
{
    uint64_t keep = _pdep_u64(~drop, 0x5555555555555555) | _pdep_u64(newline, 0xaaaaaaaaaaaaaaaa);
    // Zero-masked with every bit set: the same instruction as the plain
    // form, which gcc 12 falsely warns of as maybe uninitialized.
    __m512i doubled = _mm512_maskz_permutexvar_epi8(~uint64_t{0}, pairs, text);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, doubled));
    return o + __builtin_popcountll(keep);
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

SPLIT_AVX512_TARGET inline size_t
split_avx512(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    const __m512i low = _mm512_loadu_si512(pairs_low.data());
    const __m512i high = _mm512_loadu_si512(pairs_high.data());
    uint64_t carry = *in_token ? 0 : 1, drop, newlines;
    unsigned char *o = out;
    size_t i = 0;
    bool branch_free = false;
    while (i + 64 <= n) {
        size_t end = n - i >= 64 * avx512_chunk ? i + 64 * avx512_chunk : n - (n - i) % 64;
        unsigned dirty = 0;
        if (branch_free) {
            for (; i < end; i += 64) {
                __m512i text = classify_avx512(in + i, &carry, &drop, &newlines);
                dirty += (drop | newlines) != 0;
                o = write_half_avx512(o, text, low, drop, newlines);
                o = write_half_avx512(o, text, high, drop >> 32, newlines >> 32);
            }
            branch_free = dirty > avx512_to_clean_first;
            continue;
        }
        for (; i < end; i += 64) {
            __m512i text = classify_avx512(in + i, &carry, &drop, &newlines);
            if ((drop | newlines) == 0) {
                _mm512_storeu_si512(o, text);
                o += 64;
                continue;
            }
            ++dirty;
            o = write_half_avx512(o, text, low, drop, newlines);
            o = write_half_avx512(o, text, high, drop >> 32, newlines >> 32);
        }
        branch_free = dirty >= avx512_to_branch_free;
    }
    *in_token = carry == 0;
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}
