// SPDX-License-Identifier: MIT
// Cutting a stream of bytes into tokens, one per output line.
//
// The rule: a blank (0x20) ends the token it follows; a newline is the last
// byte of its line's last token, so it is written and then ends that token
// (the line's output ends in an empty line); every other byte, NUL, tab and
// carriage return included, belongs to a token. Each token is followed by
// one newline. The state carried from one block to the next is whether the
// last byte seen was inside a token, so blocks may be cut anywhere.
//
// Every kernel has the same meaning as split_scalar, the reference; the
// vector kernels handle whole steps (64 bytes on x86, 16 with NEON) and
// leave the tail to it.
// x86 processors get SSSE3 or AVX2, chosen when the program starts; AArch64
// ones get NEON, which all of them have; any other gets the scalar loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

// The output room's one promise beyond the output itself: a kernel may
// store up to this many bytes past the end of what it writes, since its
// widest store (16 bytes) writes a group's output and garbage after it.
inline constexpr size_t split_slack = 16;

// Room that out must have for n input bytes: every byte may be a newline.
constexpr size_t split_room(size_t n)
{
    return 2 * n + split_slack;
}

#if defined(__x86_64__) || defined(__i386__)
enum class Kernel { scalar, ssse3, avx2 };
#elif defined(__aarch64__)
enum class Kernel { scalar, neon };
#else
enum class Kernel { scalar };
#endif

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

#if defined(__x86_64__) || defined(__i386__)

// The vector kernels class every input byte as kept (0), dropped (1: a blank
// after a blank, a newline or the start of the input outside a token) or
// doubled (2: a newline), and read a group of 8 bytes' classes as a base-3
// number, first byte lowest. For each of the 3^8 numbers the table holds the
// byte shuffle that writes the group's output: the positions of its bytes,
// a doubled one twice. Byte 15 holds the output's length, where it is
// harmless: an output of 15 bytes or fewer never uses that position, and
// the one of 16 (eight newlines) takes byte 16 % 16 = 0 there, a newline.
// Real input touches few of its 105 KiB (a few KiB for lines of numbers).
inline constexpr unsigned group_kinds = 6561;

constexpr std::array<std::array<uint8_t, 16>, group_kinds> make_group_table()
{
    std::array<std::array<uint8_t, 16>, group_kinds> table{};
    for (unsigned number = 0; number < group_kinds; ++number) {
        unsigned digits = number, length = 0;
        for (uint8_t byte = 0; byte < 8; ++byte, digits /= 3) {
            unsigned copies = digits % 3 == 0 ? 1 : digits % 3 == 1 ? 0 : 2;
            for (; copies > 0; --copies)
                table[number][length++] = byte;
        }
        table[number][15] = (uint8_t)length;
    }
    return table;
}
alignas(64) inline constexpr std::array<std::array<uint8_t, 16>, group_kinds> group_table =
    make_group_table();

// Writes the output of the group in the low 8 bytes of text, whose entry
// lies offset bytes into the table, as one 16-byte store.
__attribute__((target("ssse3"))) inline unsigned char *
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
__attribute__((target("ssse3"))) inline __m128i classes16(__m128i v, __m128i before)
{
    const __m128i blank = _mm_set1_epi8(' '), newline = _mm_set1_epi8('\n');
    __m128i after_separator =
        _mm_or_si128(_mm_cmpeq_epi8(before, blank), _mm_cmpeq_epi8(before, newline));
    __m128i drop = _mm_and_si128(_mm_cmpeq_epi8(v, blank), after_separator);
    __m128i doubled = _mm_cmpeq_epi8(v, newline);
    return _mm_add_epi8(_mm_add_epi8(drop, doubled), doubled);
}

// The 16 bytes before those at p; p is past the start of the block.
__attribute__((target("ssse3"))) inline __m128i before16(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
}

// The bytes as written: a kept blank becomes the newline that ends its token.
__attribute__((target("ssse3"))) inline __m128i text16(__m128i v)
{
    __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    return _mm_xor_si128(v, _mm_and_si128(blank, _mm_set1_epi8(' ' ^ '\n')));
}

// Table offsets (16 times the base-3 number) of the four groups of 32
// classed bytes, in order: pairs of classes weighted 1 and 3, pairs of those
// weighted 1 and 9, then halves of a group weighted 16 and 16 * 81, all
// negated since the classes are.
__attribute__((target("ssse3"))) inline __m128i offsets32(__m128i classes0, __m128i classes1)
{
    const __m128i by3 = _mm_set1_epi16(0x0301), by9 = _mm_set1_epi32(0x00090001);
    const __m128i by81 = _mm_set1_epi32((-16 * 81) << 16 | (-16 & 0xffff));
    __m128i quads0 = _mm_madd_epi16(_mm_maddubs_epi16(by3, classes0), by9);
    __m128i quads1 = _mm_madd_epi16(_mm_maddubs_epi16(by3, classes1), by9);
    return _mm_madd_epi16(_mm_packs_epi32(quads0, quads1), by81);
}

// A step is 64 bytes. Classing one gives its texts and classes, and whether
// it is clean: nothing dropped and nothing doubled, so that its text is its
// output. before0 holds the bytes before the first 16; the rest are read
// from in - 1 on.
__attribute__((target("ssse3"))) inline bool
classify_ssse3(const unsigned char *in, __m128i before0, __m128i text[4], __m128i classes[4])
{
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * k));
        classes[k] = classes16(v, k == 0 ? before0 : before16(in + 16 * k));
        text[k] = text16(v);
        any = _mm_or_si128(any, classes[k]);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xffff;
}

__attribute__((target("ssse3"))) inline void offsets64(const __m128i classes[4], __m128i offsets[2])
{
    offsets[0] = offsets32(classes[0], classes[1]);
    offsets[1] = offsets32(classes[2], classes[3]);
}

__attribute__((target("ssse3"))) inline unsigned char *
write_text_ssse3(unsigned char *o, const __m128i text[4])
{
    for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * k), text[k]);
    return o + 64;
}

__attribute__((target("ssse3"))) inline unsigned char *
write_table_ssse3(unsigned char *o, const __m128i text[4], const __m128i offsets[2])
{
    alignas(16) uint32_t offset[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(offset), offsets[0]);
    _mm_store_si128(reinterpret_cast<__m128i *>(offset + 4), offsets[1]);
    for (int k = 0; k < 4; ++k) {
        o = write_group(o, text[k], offset[2 * k]);
        o = write_group(o, _mm_unpackhi_epi64(text[k], text[k]), offset[2 * k + 1]);
    }
    return o;
}

__attribute__((target("ssse3"))) inline unsigned char *
write_ssse3(unsigned char *o, const __m128i text[4], const __m128i classes[4], bool clean)
{
    if (clean)
        return write_text_ssse3(o, text);
    __m128i offsets[2];
    offsets64(classes, offsets);
    return write_table_ssse3(o, text, offsets);
}

// The bytes before the first 16 of a block: a blank stands for "no token
// open" and any token byte for an open one.
__attribute__((target("ssse3"))) inline __m128i first_before16(__m128i first, bool in_token)
{
    return _mm_alignr_epi8(first, _mm_set1_epi8(in_token ? 'x' : ' '), 15);
}

// How many dirty steps in a row end the clean-first mode, and how many clean
// ones end the table mode. Lines of numbers hold a newline in nearly every
// step and stay in the table mode, which has no branch on cleanness; long
// tokens stay in the clean-first mode, which skips the table. Random bytes,
// clean in about four steps of five, seldom give three dirty ones in a row
// and so stay mostly in the clean-first mode (measured: 3 and 2 beat 2 and
// 4, and 4 and 2, there, with no loss elsewhere).
inline constexpr unsigned dirty_to_table = 3, clean_to_text = 2;

// Clean-first mode: each step is classed and stored as it is when clean,
// through the table when not. Table mode: every step goes through the
// table, in a pipeline where the next step is classed while the current one
// is written, so that the table loads of one overlap the classing of the
// other. The tail goes to the scalar loop.
__attribute__((target("ssse3"))) inline size_t
split_ssse3(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    if (n < 64)
        return split_scalar(in, n, out, in_token);
    unsigned char *o = out;
    __m128i text[4], classes[4], offsets[2];
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    bool clean = classify_ssse3(in, first_before16(first, *in_token), text, classes);
    o = write_ssse3(o, text, classes, clean);
    size_t i = 64;
    while (i + 64 <= n) {
        for (unsigned dirty = 0; dirty < dirty_to_table && i + 64 <= n; i += 64) {
            clean = classify_ssse3(in + i, before16(in + i), text, classes);
            o = write_ssse3(o, text, classes, clean);
            dirty = clean ? 0 : dirty + 1;
        }
        if (i + 64 > n)
            break;
        clean = classify_ssse3(in + i, before16(in + i), text, classes);
        offsets64(classes, offsets);
        unsigned clean_run = 0;
        for (i += 64; i + 64 <= n && clean_run < clean_to_text; i += 64) {
            __m128i next_text[4], next_classes[4], next_offsets[2];
            bool next_clean = classify_ssse3(in + i, before16(in + i), next_text, next_classes);
            offsets64(next_classes, next_offsets);
            o = write_table_ssse3(o, text, offsets);
            clean_run = clean ? clean_run + 1 : 0;
            for (int k = 0; k < 4; ++k)
                text[k] = next_text[k];
            offsets[0] = next_offsets[0];
            offsets[1] = next_offsets[1];
            clean = next_clean;
        }
        o = clean ? write_text_ssse3(o, text) : write_table_ssse3(o, text, offsets);
    }
    *in_token = in[i - 1] != ' ' && in[i - 1] != '\n';
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

// The same scheme with the classes of 32 bytes per instruction.
__attribute__((target("avx2"))) inline __m256i classes32(__m256i v, __m256i before)
{
    const __m256i blank = _mm256_set1_epi8(' '), newline = _mm256_set1_epi8('\n');
    __m256i after_separator =
        _mm256_or_si256(_mm256_cmpeq_epi8(before, blank), _mm256_cmpeq_epi8(before, newline));
    __m256i drop = _mm256_and_si256(_mm256_cmpeq_epi8(v, blank), after_separator);
    __m256i doubled = _mm256_cmpeq_epi8(v, newline);
    return _mm256_add_epi8(_mm256_add_epi8(drop, doubled), doubled);
}

__attribute__((target("avx2"))) inline __m256i text32(__m256i v)
{
    __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    return _mm256_xor_si256(v, _mm256_and_si256(blank, _mm256_set1_epi8(' ' ^ '\n')));
}

// The classes and texts of the 64 bytes at in, and whether they are clean;
// before0 holds the bytes before the first 32.
__attribute__((target("avx2"))) inline bool
classify_avx2(const unsigned char *in, __m256i before0, __m256i text[2], __m256i classes[2])
{
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32));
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
__attribute__((target("avx2"))) inline __m256i offsets64(const __m256i classes[2])
{
    const __m256i by3 = _mm256_set1_epi16(0x0301), by9 = _mm256_set1_epi32(0x00090001);
    const __m256i by81 = _mm256_set1_epi32((-16 * 81) << 16 | (-16 & 0xffff));
    __m256i quads0 = _mm256_madd_epi16(_mm256_maddubs_epi16(by3, classes[0]), by9);
    __m256i quads1 = _mm256_madd_epi16(_mm256_maddubs_epi16(by3, classes[1]), by9);
    __m256i shuffled = _mm256_madd_epi16(_mm256_packs_epi32(quads0, quads1), by81);
    return _mm256_permute4x64_epi64(shuffled, 0xd8);
}

__attribute__((target("avx2"))) inline unsigned char *
write_text_avx2(unsigned char *o, const __m256i text[2])
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), text[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), text[1]);
    return o + 64;
}

__attribute__((target("avx2"))) inline unsigned char *
write_table_avx2(unsigned char *o, const __m256i text[2], __m256i offsets)
{
    alignas(32) uint32_t offset[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(offset), offsets);
    __m128i halves[4] = {_mm256_castsi256_si128(text[0]), _mm256_extracti128_si256(text[0], 1),
                         _mm256_castsi256_si128(text[1]), _mm256_extracti128_si256(text[1], 1)};
    for (int k = 0; k < 4; ++k) {
        o = write_group(o, halves[k], offset[2 * k]);
        o = write_group(o, _mm_unpackhi_epi64(halves[k], halves[k]), offset[2 * k + 1]);
    }
    return o;
}

__attribute__((target("avx2"))) inline __m256i first_before32(__m256i first, bool in_token)
{
    __m256i carry = _mm256_set1_epi8(in_token ? 'x' : ' ');
    return _mm256_alignr_epi8(first, _mm256_permute2x128_si256(carry, first, 0x21), 15);
}

__attribute__((target("avx2"))) inline __m256i before32(const unsigned char *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 1));
}

__attribute__((target("avx2"))) inline unsigned char *
write_avx2(unsigned char *o, const __m256i text[2], const __m256i classes[2], bool clean)
{
    return clean ? write_text_avx2(o, text) : write_table_avx2(o, text, offsets64(classes));
}

// The two modes of split_ssse3, on 32 bytes per instruction.
__attribute__((target("avx2"))) inline size_t
split_avx2(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    if (n < 64)
        return split_scalar(in, n, out, in_token);
    unsigned char *o = out;
    __m256i text[2], classes[2], offsets;
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    bool clean = classify_avx2(in, first_before32(first, *in_token), text, classes);
    o = write_avx2(o, text, classes, clean);
    size_t i = 64;
    while (i + 64 <= n) {
        for (unsigned dirty = 0; dirty < dirty_to_table && i + 64 <= n; i += 64) {
            clean = classify_avx2(in + i, before32(in + i), text, classes);
            o = write_avx2(o, text, classes, clean);
            dirty = clean ? 0 : dirty + 1;
        }
        if (i + 64 > n)
            break;
        clean = classify_avx2(in + i, before32(in + i), text, classes);
        offsets = offsets64(classes);
        unsigned clean_run = 0;
        for (i += 64; i + 64 <= n && clean_run < clean_to_text; i += 64) {
            __m256i next_text[2], next_classes[2];
            bool next_clean = classify_avx2(in + i, before32(in + i), next_text, next_classes);
            __m256i next_offsets = offsets64(next_classes);
            o = write_table_avx2(o, text, offsets);
            clean_run = clean ? clean_run + 1 : 0;
            text[0] = next_text[0];
            text[1] = next_text[1];
            offsets = next_offsets;
            clean = next_clean;
        }
        o = clean ? write_text_avx2(o, text) : write_table_avx2(o, text, offsets);
    }
    *in_token = in[i - 1] != ' ' && in[i - 1] != '\n';
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

// The fastest kernel this processor runs.
inline Kernel best_kernel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return Kernel::avx2;
    if (__builtin_cpu_supports("ssse3"))
        return Kernel::ssse3;
    return Kernel::scalar;
}

inline size_t split_block(Kernel kernel, const unsigned char *in, size_t n,
                          unsigned char *out, bool *in_token)
{
    switch (kernel) {
    case Kernel::avx2:
        return split_avx2(in, n, out, in_token);
    case Kernel::ssse3:
        return split_ssse3(in, n, out, in_token);
    case Kernel::scalar:
        break;
    }
    return split_scalar(in, n, out, in_token);
}

#elif defined(__aarch64__)

// For each 8-bit mask, the positions of its set bits in ascending order,
// one per byte, plus offset: a byte-shuffle that packs the kept bytes of an
// 8-byte half of a vector (offset 0 for the low half, 8 for the high one).
constexpr std::array<uint64_t, 256> make_compress_table(unsigned offset)
{
    std::array<uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned kept = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (mask >> bit & 1)
                table[mask] |= uint64_t{bit + offset} << (8 * kept++);
    }
    return table;
}
inline constexpr std::array<uint64_t, 256> compress_low = make_compress_table(0);
inline constexpr std::array<uint64_t, 256> compress_high = make_compress_table(8);

// Widening and packing 16 bytes at a time, with NEON: each byte becomes two
// candidates, itself (a blank turned into a newline) and a copy; the first
// is dropped for a blank after a separator, the copy kept only for a
// newline. NEON has no movemask, so the four 8-bit keep masks of the 32
// candidates come from weighting each mask byte by its bit and adding
// neighbours three times over; one count of their bits then gives the four
// store advances.
inline size_t split_neon(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t separator_before = vdupq_n_u8(*in_token ? 0 : 0xff);
    unsigned char *o = out;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8x16_t v = vld1q_u8(in + i);
        uint8x16_t blank = vceqq_u8(v, vdupq_n_u8(' '));
        uint8x16_t newline = vceqq_u8(v, vdupq_n_u8('\n'));
        uint8x16_t separator = vorrq_u8(blank, newline);
        uint8x16_t drop = vandq_u8(blank, vextq_u8(separator_before, separator, 15));
        uint8x16_t text = veorq_u8(v, vandq_u8(blank, vdupq_n_u8(' ' ^ '\n')));
        separator_before = separator;
        // Candidate 2j is byte j itself, kept unless dropped; 2j + 1 is its
        // copy, kept for a newline.
        uint8x16_t keep = vmvnq_u8(drop);
        uint8x16_t bits = vpaddq_u8(vandq_u8(vzip1q_u8(keep, newline), weights),
                                    vandq_u8(vzip2q_u8(keep, newline), weights));
        bits = vpaddq_u8(bits, bits);
        bits = vpaddq_u8(bits, bits);
        uint8x8_t masks = vget_low_u8(bits), counts = vcnt_u8(masks);
        uint8x16_t halves[2] = {vzip1q_u8(text, text), vzip2q_u8(text, text)};
        for (int h = 0; h < 2; ++h) {
            unsigned low = vget_lane_u8(masks, 0), high = vget_lane_u8(masks, 1);
            unsigned low_count = vget_lane_u8(counts, 0), high_count = vget_lane_u8(counts, 1);
            uint8x16_t shuffle = vcombine_u8(vcreate_u8(compress_low[low]),
                                             vcreate_u8(compress_high[high]));
            uint8x16_t packed = vqtbl1q_u8(halves[h], shuffle);
            vst1_u8(o, vget_low_u8(packed));
            vst1_u8(o + low_count, vget_high_u8(packed));
            o += low_count + high_count;
            masks = vext_u8(masks, masks, 2);
            counts = vext_u8(counts, counts, 2);
        }
    }
    *in_token = vgetq_lane_u8(separator_before, 15) == 0;
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

inline Kernel best_kernel()
{
    return Kernel::neon;
}

inline size_t split_block(Kernel kernel, const unsigned char *in, size_t n,
                          unsigned char *out, bool *in_token)
{
    if (kernel == Kernel::neon)
        return split_neon(in, n, out, in_token);
    return split_scalar(in, n, out, in_token);
}

#else

inline Kernel best_kernel()
{
    return Kernel::scalar;
}

inline size_t split_block(Kernel, const unsigned char *in, size_t n, unsigned char *out,
                          bool *in_token)
{
    return split_scalar(in, n, out, in_token);
}

#endif
