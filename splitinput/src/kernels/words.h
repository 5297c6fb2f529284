// SPDX-License-Identifier: MIT
// The word kernel: plain integers, a word (8 or 4 bytes) at a time, built
// and tested on every architecture, in either byte order; split.h says
// where the registry takes it in place of the byte loop.
//
// Per word: exact tests mark each blank and each newline with its byte's
// high bit; a blank is dropped when the byte before it (the carry, at a
// word's first byte) is a separator. A word with nothing dropped and no
// newline is its own output, blanks turned into newlines, stored whole.
// Otherwise each byte's output count (0 dropped, 2 newline, 1 else) is one
// byte of a word, and one multiply sums them into each byte's output
// offset; the output is filled with newlines and each byte is stored at its
// offset, in order, so that a dropped byte is overwritten by the next and a
// newline's second copy is the fill. No branch depends on a byte: one per
// word chooses between the two ways. A word with no separator at all
// starts a loop that copies the words after it two at a time, while a
// cheaper test finds neither a blank nor a newline in them (a long token).
//
// The input is read in aligned words (a scalar head reaches the first
// word boundary), since on the architectures that trap on a misaligned
// load a load through memcpy at an unknown address is made of byte loads.
// The designs tried here and measured slower are in splitinput/KERNELS.md.
#pragma once

#include "../split_rule.h"

#include <cstdint>
#include <cstring>

// The word the kernel works in: the width of a general register. Where
// pointers are 32 bits, 64-bit arithmetic is made of pairs of 32-bit
// instructions (a multiply takes three), so words are 4 bytes there; x32
// has 32-bit pointers in 64-bit registers.
#if UINTPTR_MAX == UINT64_MAX || defined(__x86_64__)
using split_word = uint64_t;
#else
using split_word = uint32_t;
#endif

// Where an unaligned word store is made of byte stores (these trap on a
// misaligned access, or gcc takes it as slow there: riscv64, Arm before
// v6), the second copy of a newline is stored as a byte of its own after
// each byte, one store at the same address plus one, rather than by
// filling the output with newline words first.
#if defined(__sparc__) || defined(__mips__) || defined(__hppa__) || defined(__alpha__) || \
    defined(__sh__) || defined(__riscv) || (defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED))
inline constexpr bool words_fill_by_words = false;
#else
inline constexpr bool words_fill_by_words = true;
#endif

// The byte b in every byte of a word.
template <typename Word>
constexpr Word every_byte(unsigned char b)
{
    return (Word)(~Word{0} / 0xff * b);
}

// How far a word is shifted right to bring its k-th byte in memory order
// to its low end.
template <typename Word>
constexpr unsigned byte_shift(unsigned k)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return 8 * k;
#else
    return 8 * ((unsigned)sizeof(Word) - 1 - k);
#endif
}

// Each byte moved to the place of the byte after it in memory; the first
// becomes zero.
template <typename Word>
constexpr Word to_next_byte(Word x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (Word)(x << 8);
#else
    return (Word)(x >> 8);
#endif
}

// The last byte in memory moved to the place of the first, the rest zero.
template <typename Word>
constexpr Word last_to_first(Word x)
{
    constexpr unsigned bits = 8 * (sizeof(Word) - 1);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (Word)(x >> bits);
#else
    return (Word)(x << bits);
#endif
}

// 0x80 in every byte of x that equals c (below 0x80), 0 in every other:
// exact, with no carry from one byte into the next (the usual test,
// (y - 0x01..) & ~y & 0x80.. for y = x ^ c.., also marks a 0x01 above a
// zero byte of y). The parts that do not depend on c are shared by the
// tests for the blank and the newline.
template <typename Word>
constexpr Word bytes_equal(Word x, unsigned char c)
{
    constexpr Word low7 = every_byte<Word>(0x7f);
    return (Word) ~((((x & low7) ^ every_byte<Word>(c)) + low7) | (x | low7));
}

// Whether the two aligned words at p hold a blank or a newline. The usual
// test is exact about whether a word has a byte equal to c, though not
// about which, and cheaper; neither c has the high bit, so ~x stands for
// ~(x ^ c..) in both. The two words are one generic vector, which the
// compiler keeps in one vector register where there is one (SSE2 on
// x86-64: one token 16 GB/s against 11 in two words, AMD EPYC Zen 5) and
// in two words elsewhere.
template <typename Word>
inline bool any_separator(const unsigned char *p)
{
    typedef Word pair __attribute__((vector_size(2 * sizeof(Word))));
    constexpr Word ones = every_byte<Word>(1);
    pair x;
    memcpy(&x, __builtin_assume_aligned(p, sizeof(Word)), sizeof x);
    pair any = (((x ^ every_byte<Word>(' ')) - ones) | ((x ^ every_byte<Word>('\n')) - ones)) & ~x;
    return ((any[0] | any[1]) & every_byte<Word>(0x80)) != 0;
}

// Each byte's offset in the word's output, in memory order, from its
// output count (at most 2 a byte, so no sum passes 2 * sizeof(Word)), and
// the output's length. One multiply sums each byte with those below it in
// significance: the bytes before it on a little-endian machine, those after
// it on a big-endian one, where the offset is the total less that.
template <typename Word>
constexpr Word output_offsets(Word counts, unsigned *total)
{
    constexpr unsigned top = 8 * (sizeof(Word) - 1);
    Word sums = (Word)(counts * every_byte<Word>(1));
    *total = (unsigned)(sums >> top);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (Word)(sums << 8);
#else
    return (Word)(every_byte<Word>((unsigned char)*total) - sums);
#endif
}

// The kernel in words of type Word; fill_by_words as for
// words_fill_by_words, a parameter so that both forms are tested and
// measured everywhere.
template <typename Word, bool fill_by_words = words_fill_by_words>
inline size_t split_words_as(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    constexpr size_t w = sizeof(Word);
    constexpr Word high = every_byte<Word>(0x80), ones = every_byte<Word>(1);
    // The head up to the first word boundary; with no whole word after it,
    // the loop below does nothing and the tail is the rest.
    size_t head = (size_t)(-(uintptr_t)in & (w - 1));
    if (head > n)
        head = n;
    unsigned char *o = out + split_scalar(in, head, out, in_token);
    // The separator mark of the byte before the word, in its first byte's place.
    Word carry = *in_token ? 0 : last_to_first<Word>(high);
    Word last_separators = ~Word{0};
    size_t i = head;
    for (; n - i >= w; i += w) {
        Word v;
        memcpy(&v, __builtin_assume_aligned(in + i, w), w);
        Word blanks = bytes_equal<Word>(v, ' ');
        Word newlines = bytes_equal<Word>(v, '\n');
        Word separators = blanks | newlines;
        Word drops = blanks & (to_next_byte(separators) | carry);
        carry = last_to_first(separators);
        Word separators_before = last_separators;
        last_separators = separators;
        Word text = v ^ (Word)((blanks >> 7) * (' ' ^ '\n'));
        if ((drops | newlines) == 0) {
            memcpy(o, &text, w);
            o += w;
            // A word with no separator at all (in 4-byte words, two in a
            // row, since numbers of four to six digits fill one) is likely
            // in a long token: the words after it go two at a time while
            // they hold none.
            if ((w >= 8 ? blanks : blanks | separators_before) == 0)
                for (; n - i >= 3 * w && !any_separator<Word>(in + i + w); i += 2 * w, o += 2 * w)
                    memcpy(o, in + i + w, 2 * w);
            continue;
        }
        unsigned total;
        Word counts = (Word)(ones + (newlines >> 7) - (drops >> 7));
        Word offsets = output_offsets(counts, &total);
        if constexpr (fill_by_words) {
            constexpr Word fill = every_byte<Word>('\n');
            memcpy(o, &fill, w);
            memcpy(o + w, &fill, w);
            for (unsigned k = 0; k < w; ++k)
                o[(offsets >> byte_shift<Word>(k)) & 0xff] =
                    (unsigned char)(text >> byte_shift<Word>(k));
        } else {
            for (unsigned k = 0; k < w; ++k) {
                unsigned char *at = o + ((offsets >> byte_shift<Word>(k)) & 0xff);
                at[0] = (unsigned char)(text >> byte_shift<Word>(k));
                at[1] = '\n';
            }
        }
        o += total;
    }
    *in_token = carry == 0;
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

// The kernel in the machine's word, as the registry runs it.
inline size_t split_words(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    return split_words_as<split_word>(in, n, out, in_token);
}
