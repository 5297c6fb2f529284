// SPDX-License-Identifier: MIT
// The table kernels, SSSE3 and AVX2: one driver over 16- or 32-byte
// vectors that writes each group of 8 bytes through a byte shuffle taken
// from a table. Built for 32- and 64-bit x86.
#pragma once

#include "../split_rule.h"
#include "group_table.h"
#include "tuning.h"

#include <immintrin.h>

// What each kernel is built for, stated once: the registry (split.h) names
// it as the kernel's target, and a test holds it to the features the
// registry says the kernel needs.
#define SPLIT_SSSE3_FEATURES "ssse3"
#define SPLIT_AVX2_FEATURES "avx2"

// Writes the output of the group in the low 8 bytes of text, whose entry
// lies offset bytes into the table, as one 16-byte store.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline unsigned char *
write_group(unsigned char *o, __m128i text, uint32_t offset)
{
    const uint8_t *entry = group_table[0].data() + offset;
    __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(entry));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(text, shuffle));
    return o + entry[15];
}

// The classes of 16 bytes, given the bytes before each of them, negated:
// the masks of compares are -1, so a dropped byte's sum is -1 and a
// doubled one's -2, and the weights that read them are negative too.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline __m128i classes16(__m128i v, __m128i before)
{
    const __m128i blank = _mm_set1_epi8(' '), newline = _mm_set1_epi8('\n');
    __m128i after_separator =
        _mm_or_si128(_mm_cmpeq_epi8(before, blank), _mm_cmpeq_epi8(before, newline));
    __m128i drop = _mm_and_si128(_mm_cmpeq_epi8(v, blank), after_separator);
    __m128i doubled = _mm_cmpeq_epi8(v, newline);
    return _mm_add_epi8(_mm_add_epi8(drop, doubled), doubled);
}

// The 16 bytes before those at p; p is past the start of the block.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline __m128i before16(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
}

// The bytes as written: a kept blank becomes the newline that ends its token.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline __m128i text16(__m128i v)
{
    __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    return _mm_xor_si128(v, _mm_and_si128(blank, _mm_set1_epi8(' ' ^ '\n')));
}

// Table offsets (16 times the base-3 number) of the four groups of 32
// classed bytes, in order: pairs of classes weighted 1 and 3, pairs of those
// weighted 1 and 9, then halves of a group weighted 16 and 16 * 81, all
// negated since the classes are.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline __m128i
offsets32(__m128i classes0, __m128i classes1)
{
    const __m128i by3 = _mm_set1_epi16(0x0301), by9 = _mm_set1_epi32(0x00090001);
    // The high half -16 * 81, the low half -16: shifting a negative number
    // left is well defined from C++20 on (two's complement), as here.
    const __m128i by81 = _mm_set1_epi32((-16 * 81) << 16 | (-16 & 0xffff));
    __m128i quads0 = _mm_madd_epi16(_mm_maddubs_epi16(by3, classes0), by9);
    __m128i quads1 = _mm_madd_epi16(_mm_maddubs_epi16(by3, classes1), by9);
    return _mm_madd_epi16(_mm_packs_epi32(quads0, quads1), by81);
}

// The bytes before the first 16 of a block: a blank stands for "no token
// open" and any token byte for an open one.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline __m128i
first_before16(__m128i first, bool in_token)
{
    return _mm_alignr_epi8(first, _mm_set1_epi8(in_token ? 'x' : ' '), 15);
}

// A step is 64 bytes. Classing one gives its texts and classes, and whether
// it is clean: nothing dropped and nothing doubled, so that its text is its
// output. The bytes before it are read from in - 1, except in a block's
// first step, where in_token stands for them.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline bool
classify(const unsigned char *in, bool first, bool in_token, __m128i text[4], __m128i classes[4])
{
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * k));
        __m128i before = k == 0 && first ? first_before16(v, in_token) : before16(in + 16 * k);
        classes[k] = classes16(v, before);
        text[k] = text16(v);
        any = _mm_or_si128(any, classes[k]);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xffff;
}

__attribute__((target(SPLIT_SSSE3_FEATURES))) inline void
table_offsets(const __m128i classes[4], __m128i offsets[2])
{
    offsets[0] = offsets32(classes[0], classes[1]);
    offsets[1] = offsets32(classes[2], classes[3]);
}

__attribute__((target(SPLIT_SSSE3_FEATURES))) inline unsigned char *
write_text(unsigned char *o, const __m128i text[4])
{
    for (size_t k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * k), text[k]);
    return o + 64;
}

__attribute__((target(SPLIT_SSSE3_FEATURES))) inline unsigned char *
write_table(unsigned char *o, const __m128i text[4], const __m128i offsets[2])
{
    alignas(16) uint32_t offset[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(offset), offsets[0]);
    _mm_store_si128(reinterpret_cast<__m128i *>(offset + 4), offsets[1]);
    for (size_t k = 0; k < 4; ++k) {
        o = write_group(o, text[k], offset[2 * k]);
        o = write_group(o, _mm_unpackhi_epi64(text[k], text[k]), offset[2 * k + 1]);
    }
    return o;
}

// The same scheme with the classes of 32 bytes per instruction.
__attribute__((target(SPLIT_AVX2_FEATURES))) inline __m256i classes32(__m256i v, __m256i before)
{
    const __m256i blank = _mm256_set1_epi8(' '), newline = _mm256_set1_epi8('\n');
    __m256i after_separator =
        _mm256_or_si256(_mm256_cmpeq_epi8(before, blank), _mm256_cmpeq_epi8(before, newline));
    __m256i drop = _mm256_and_si256(_mm256_cmpeq_epi8(v, blank), after_separator);
    __m256i doubled = _mm256_cmpeq_epi8(v, newline);
    return _mm256_add_epi8(_mm256_add_epi8(drop, doubled), doubled);
}

__attribute__((target(SPLIT_AVX2_FEATURES))) inline __m256i text32(__m256i v)
{
    __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    return _mm256_xor_si256(v, _mm256_and_si256(blank, _mm256_set1_epi8(' ' ^ '\n')));
}

__attribute__((target(SPLIT_AVX2_FEATURES))) inline __m256i
first_before32(__m256i first, bool in_token)
{
    __m256i carry = _mm256_set1_epi8(in_token ? 'x' : ' ');
    return _mm256_alignr_epi8(first, _mm256_permute2x128_si256(carry, first, 0x21), 15);
}

// The classes and texts of the 64 bytes at in, and whether they are clean,
// as for 16 bytes at a time.
__attribute__((target(SPLIT_AVX2_FEATURES))) inline bool
classify(const unsigned char *in, bool first, bool in_token, __m256i text[2], __m256i classes[2])
{
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32));
    __m256i before0 = first ? first_before32(v0, in_token)
                            : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in - 1));
    __m256i before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 31));
    classes[0] = classes32(v0, before0);
    classes[1] = classes32(v1, before1);
    text[0] = text32(v0);
    text[1] = text32(v1);
    __m256i any = _mm256_or_si256(classes[0], classes[1]);
    return _mm256_testz_si256(any, any);
}

// The table offsets of a step's eight groups. Packing works within 128-bit
// lanes, so they come out in the group order 0 1 4 5 2 3 6 7, and one
// permute puts them in order.
__attribute__((target(SPLIT_AVX2_FEATURES))) inline void
table_offsets(const __m256i classes[2], __m256i offsets[1])
{
    const __m256i by3 = _mm256_set1_epi16(0x0301), by9 = _mm256_set1_epi32(0x00090001);
    // As for SSSE3: the negative left shift is well defined in C++20.
    const __m256i by81 = _mm256_set1_epi32((-16 * 81) << 16 | (-16 & 0xffff));
    __m256i quads0 = _mm256_madd_epi16(_mm256_maddubs_epi16(by3, classes[0]), by9);
    __m256i quads1 = _mm256_madd_epi16(_mm256_maddubs_epi16(by3, classes[1]), by9);
    __m256i shuffled = _mm256_madd_epi16(_mm256_packs_epi32(quads0, quads1), by81);
    offsets[0] = _mm256_permute4x64_epi64(shuffled, 0xd8);
}

__attribute__((target(SPLIT_AVX2_FEATURES))) inline unsigned char *
write_text(unsigned char *o, const __m256i text[2])
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), text[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), text[1]);
    return o + 64;
}

__attribute__((target(SPLIT_AVX2_FEATURES))) inline unsigned char *
write_table(unsigned char *o, const __m256i text[2], const __m256i offsets[1])
{
    alignas(32) uint32_t offset[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(offset), offsets[0]);
    __m128i halves[4] = {_mm256_castsi256_si128(text[0]), _mm256_extracti128_si256(text[0], 1),
                         _mm256_castsi256_si128(text[1]), _mm256_extracti128_si256(text[1], 1)};
    for (size_t k = 0; k < 4; ++k) {
        o = write_group(o, halves[k], offset[2 * k]);
        o = write_group(o, _mm_unpackhi_epi64(halves[k], halves[k]), offset[2 * k + 1]);
    }
    return o;
}

// The texts of the 64 bytes at in and the mask of their blanks, a bit a
// byte, and whether they hold no newline; if they hold one, the mask of
// their newlines too. Most steps of text hold none, and one test spares
// them that mask.
__attribute__((target(SPLIT_AVX2_FEATURES))) inline bool
blanks_and_newlines(const unsigned char *in, __m256i text[2], uint64_t *blanks, uint64_t *newlines)
{
    const __m256i blank = _mm256_set1_epi8(' '), newline = _mm256_set1_epi8('\n');
    const __m256i flip = _mm256_set1_epi8(' ' ^ '\n');
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32));
    __m256i blanks0 = _mm256_cmpeq_epi8(v0, blank), blanks1 = _mm256_cmpeq_epi8(v1, blank);
    text[0] = _mm256_xor_si256(v0, _mm256_and_si256(blanks0, flip));
    text[1] = _mm256_xor_si256(v1, _mm256_and_si256(blanks1, flip));
    *blanks = (uint64_t)(uint32_t)_mm256_movemask_epi8(blanks0) |
              (uint64_t)(uint32_t)_mm256_movemask_epi8(blanks1) << 32;
    __m256i newlines0 = _mm256_cmpeq_epi8(v0, newline), newlines1 = _mm256_cmpeq_epi8(v1, newline);
    __m256i any = _mm256_or_si256(newlines0, newlines1);
    if (_mm256_testz_si256(any, any))
        return true;
    *newlines = (uint64_t)(uint32_t)_mm256_movemask_epi8(newlines0) |
                (uint64_t)(uint32_t)_mm256_movemask_epi8(newlines1) << 32;
    return false;
}

// A step that drops nothing and holds one newline, at 'at': its output is
// its text with that newline twice, 65 bytes. Every byte after the newline
// takes the byte before it (the text moved up by one byte, across the
// lanes), and the last byte is stored on its own.
__attribute__((target(SPLIT_AVX2_FEATURES))) inline unsigned char *
insert_newline(unsigned char *o, const __m256i text[2], unsigned at)
{
    __m256i moved0 =
        _mm256_alignr_epi8(text[0], _mm256_permute2x128_si256(text[0], text[0], 0x08), 15);
    __m256i moved1 =
        _mm256_alignr_epi8(text[1], _mm256_permute2x128_si256(text[0], text[1], 0x21), 15);
    const __m256i places0 =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i places1 = _mm256_add_epi8(places0, _mm256_set1_epi8(32));
    const __m256i newline = _mm256_set1_epi8((char)at);
    __m256i out0 = _mm256_blendv_epi8(text[0], moved0, _mm256_cmpgt_epi8(places0, newline));
    __m256i out1 = _mm256_blendv_epi8(text[1], moved1, _mm256_cmpgt_epi8(places1, newline));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), out0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), out1);
    o[64] = (unsigned char)_mm256_extract_epi8(text[1], 31);
    return o + 65;
}

// The two modes and their thresholds are in tuning.h.

// SSSE3's clean-first mode, from in + *at on, until
// table_kernels_to_branch_free dirty steps in a row or the last whole step
// before n; returns the new end of the output. Each step is classed, and
// stored as it is when clean, through the table when not.
__attribute__((target(SPLIT_SSSE3_FEATURES))) inline unsigned char *
clean_first_ssse3(const unsigned char *in, size_t n, size_t *at, unsigned char *o)
{
    __m128i text[4], classes[4], offsets[2];
    size_t i = *at;
    for (unsigned dirty = 0; dirty < table_kernels_to_branch_free && i + 64 <= n; i += 64) {
        if (classify(in + i, false, false, text, classes)) {
            o = write_text(o, text);
            dirty = 0;
            continue;
        }
        ++dirty;
        table_offsets(classes, offsets);
        o = write_table(o, text, offsets);
    }
    *at = i;
    return o;
}

// AVX2's clean-first mode tells clean steps from the others by their masks
// rather than by classing them, and writes a step that drops nothing and
// holds one newline (lines of words) without the table. Measured at the
// program's layout, AMD EPYC Zen 4, against classing every step and the
// table for every dirty one, in four runs: lines of about 760 bytes +34%
// to +48%, of 170 and 350 bytes +47% to +68% and +43% to +54%, one token
// +15% to +35%, random bytes +15% to +28%, the rest within the noise (3%).
__attribute__((target(SPLIT_AVX2_FEATURES))) inline unsigned char *
clean_first_avx2(const unsigned char *in, size_t n, size_t *at, unsigned char *o)
{
    __m256i text[2], classes[2], offsets[1];
    size_t i = *at;
    uint64_t carry = in[i - 1] == ' ' || in[i - 1] == '\n';
    for (unsigned dirty = 0; dirty < table_kernels_to_branch_free && i + 64 <= n; i += 64) {
        uint64_t blanks, newlines;
        if (blanks_and_newlines(in + i, text, &blanks, &newlines)) {
            uint64_t drop = blanks & (blanks << 1 | carry);
            carry = blanks >> 63;
            if (drop == 0) {
                o = write_text(o, text);
                dirty = 0;
                continue;
            }
        } else {
            uint64_t separators = blanks | newlines;
            uint64_t drop = blanks & (separators << 1 | carry);
            carry = separators >> 63;
            if (drop == 0 && (newlines & (newlines - 1)) == 0) {
                o = insert_newline(o, text, (unsigned)__builtin_ctzll(newlines));
                ++dirty;
                continue;
            }
        }
        ++dirty;
        classify(in + i, false, false, text, classes);
        table_offsets(classes, offsets);
        o = write_table(o, text, offsets);
    }
    *at = i;
    return o;
}

// The table driver, for V = __m128i (SSSE3) or __m256i (AVX2): a step of 64
// bytes is `vectors` of V, its eight table offsets `offset_vectors` of V.
// The branch-free mode is a pipeline in which the next step is classed while
// the current one is written, so that the table loads of one overlap the
// classing of the other. The tail goes to the scalar loop. The driver has
// no target of its own: each kernel below flattens it into itself, with its
// own instruction set, so that no vector crosses a call.
template <typename V>
inline size_t split_tables(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    constexpr int vectors = 64 / sizeof(V), offset_vectors = 32 / sizeof(V);
    if (n < 64)
        return split_scalar(in, n, out, in_token);
    unsigned char *o = out;
    V text[vectors], classes[vectors], offsets[offset_vectors];
    if (classify(in, true, *in_token, text, classes)) {
        o = write_text(o, text);
    } else {
        table_offsets(classes, offsets);
        o = write_table(o, text, offsets);
    }
    size_t i = 64;
    while (i + 64 <= n) {
        if constexpr (sizeof(V) == 16)
            o = clean_first_ssse3(in, n, &i, o);
        else
            o = clean_first_avx2(in, n, &i, o);
        if (i + 64 > n)
            break;
        bool clean = classify(in + i, false, false, text, classes);
        table_offsets(classes, offsets);
        unsigned clean_run = 0;
        for (i += 64; i + 64 <= n && clean_run < table_kernels_to_clean_first; i += 64) {
            V next_text[vectors], next_classes[vectors], next_offsets[offset_vectors];
            bool next_clean = classify(in + i, false, false, next_text, next_classes);
            table_offsets(next_classes, next_offsets);
            o = write_table(o, text, offsets);
            clean_run = clean ? clean_run + 1 : 0;
            for (int k = 0; k < vectors; ++k)
                text[k] = next_text[k];
            for (int k = 0; k < offset_vectors; ++k)
                offsets[k] = next_offsets[k];
            clean = next_clean;
        }
        o = clean ? write_text(o, text) : write_table(o, text, offsets);
    }
    *in_token = in[i - 1] != ' ' && in[i - 1] != '\n';
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

__attribute__((target(SPLIT_SSSE3_FEATURES), flatten)) inline size_t
split_ssse3(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    return split_tables<__m128i>(in, n, out, in_token);
}

__attribute__((target(SPLIT_AVX2_FEATURES), flatten)) inline size_t
split_avx2(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    return split_tables<__m256i>(in, n, out, in_token);
}

// plain_length with 32-byte vectors: the least byte of each 64 bytes at or
// below the blank, tested with one movemask.
__attribute__((target(SPLIT_AVX2_FEATURES))) inline size_t
plain_avx2(const unsigned char *in, size_t n)
{
    const __m256i blank = _mm256_set1_epi8(' ');
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        __m256i least = _mm256_min_epu8(a, b);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(least, blank), least)) != 0)
            break;
    }
    return i;
}
