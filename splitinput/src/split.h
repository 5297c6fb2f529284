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
// vector kernels handle whole 16- or 32-byte blocks and leave the tail to it.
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

// A kernel may store up to this many bytes past the end of what it writes.
inline constexpr size_t split_slack = 64;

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

#if defined(__x86_64__) || defined(__i386__)

// Writes the bytes of v whose bit is set in keep (16 bits), in order, as two
// 8-byte stores, so up to 8 bytes past them may be overwritten. The store
// places come from the mask alone, so they need not wait on each other.
__attribute__((target("ssse3,popcnt"))) inline unsigned char *
compress16(unsigned char *o, __m128i v, unsigned keep)
{
    unsigned low = keep & 0xff, high = keep >> 8;
    __m128i shuffle = _mm_loadl_epi64((const __m128i *)&compress_low[low]);
    shuffle = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(shuffle), (const double *)&compress_high[high]));
    __m128i packed = _mm_shuffle_epi8(v, shuffle);
    // Both stores take unaligned places.
    _mm_storel_epi64((__m128i *)o, packed);
    _mm_storeh_pi((__m64 *)(o + __builtin_popcount(low)), _mm_castsi128_ps(packed));
    return o + __builtin_popcount(keep);
}

// Each input byte becomes two candidate output bytes, the byte itself (a
// blank turned into a newline) and a copy of it. The first is dropped for a
// blank that follows a separator (blank or newline) rather than a token
// byte; the copy is kept only for a newline. Interleaving the two masks the
// same way as the bytes gives the widened masks straight from movemask.
// separator_before: its last byte tells whether the byte before in was one.
__attribute__((target("ssse3,popcnt"))) inline unsigned char *
split16(unsigned char *o, const unsigned char *in, __m128i *separator_before)
{
    __m128i v = _mm_loadu_si128((const __m128i *)in);
    __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    __m128i newline = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    __m128i separator = _mm_or_si128(blank, newline);
    __m128i drop = _mm_and_si128(blank, _mm_alignr_epi8(separator, *separator_before, 15));
    __m128i text = _mm_xor_si128(v, _mm_and_si128(blank, _mm_set1_epi8(' ' ^ '\n')));
    *separator_before = separator;
    // Bits of drop sit at the even places: flip them to get what is kept.
    unsigned keep_low = (unsigned)_mm_movemask_epi8(_mm_unpacklo_epi8(drop, newline)) ^ 0x5555;
    unsigned keep_high = (unsigned)_mm_movemask_epi8(_mm_unpackhi_epi8(drop, newline)) ^ 0x5555;
    o = compress16(o, _mm_unpacklo_epi8(text, text), keep_low);
    return compress16(o, _mm_unpackhi_epi8(text, text), keep_high);
}

__attribute__((target("ssse3,popcnt"))) inline size_t
split_ssse3(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    __m128i separator_before = *in_token ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    unsigned char *o = out;
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        o = split16(o, in + i, &separator_before);
    *in_token = !(_mm_movemask_epi8(separator_before) >> 15 & 1);
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

// The same as split_ssse3 with the masks for 32 bytes from one compare each.
__attribute__((target("avx2,popcnt"))) inline size_t
split_avx2(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    const __m256i blank_byte = _mm256_set1_epi8(' ');
    const __m256i newline_byte = _mm256_set1_epi8('\n');
    const __m256i blank_to_newline = _mm256_set1_epi8(' ' ^ '\n');
    __m256i separator_before = *in_token ? _mm256_setzero_si256() : _mm256_set1_epi8(-1);
    unsigned char *o = out;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v = _mm256_loadu_si256((const __m256i *)(in + i));
        __m256i blank = _mm256_cmpeq_epi8(v, blank_byte);
        __m256i newline = _mm256_cmpeq_epi8(v, newline_byte);
        __m256i separator = _mm256_or_si256(blank, newline);
        // Each position's previous byte, across the two 128-bit lanes.
        __m256i shifted = _mm256_permute2x128_si256(separator_before, separator, 0x21);
        __m256i drop = _mm256_and_si256(blank, _mm256_alignr_epi8(separator, shifted, 15));
        __m256i text = _mm256_xor_si256(v, _mm256_and_si256(blank, blank_to_newline));
        separator_before = separator;
        // Unpacking works within each lane: the low unpack holds bytes 0-7
        // and 16-23, the high one bytes 8-15 and 24-31.
        __m256i text_low = _mm256_unpacklo_epi8(text, text);
        __m256i text_high = _mm256_unpackhi_epi8(text, text);
        unsigned keep_low =
            (unsigned)_mm256_movemask_epi8(_mm256_unpacklo_epi8(drop, newline)) ^ 0x55555555;
        unsigned keep_high =
            (unsigned)_mm256_movemask_epi8(_mm256_unpackhi_epi8(drop, newline)) ^ 0x55555555;
        o = compress16(o, _mm256_castsi256_si128(text_low), keep_low & 0xffff);
        o = compress16(o, _mm256_castsi256_si128(text_high), keep_high & 0xffff);
        o = compress16(o, _mm256_extracti128_si256(text_low, 1), keep_low >> 16);
        o = compress16(o, _mm256_extracti128_si256(text_high, 1), keep_high >> 16);
    }
    *in_token = !((unsigned)_mm256_movemask_epi8(separator_before) >> 31 & 1);
    return (size_t)(o - out) + split_scalar(in + i, n - i, o, in_token);
}

// The fastest kernel this processor runs.
inline Kernel best_kernel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return Kernel::avx2;
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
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

// The meaning of split16 on 16 bytes, with NEON. It has no movemask, so the
// four 8-bit keep masks of the 32 candidates come from weighting each mask
// byte by its bit and adding neighbours three times over; one count of
// their bits then gives the four store advances.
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
