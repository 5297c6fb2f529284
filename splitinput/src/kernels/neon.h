// SPDX-License-Identifier: MIT
// The NEON kernel, for AArch64, where every processor has NEON.
#pragma once

#include "../split_rule.h"

#include <array>

#include <arm_neon.h>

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
            uint8x16_t shuffle =
                vcombine_u8(vcreate_u8(compress_low[low]), vcreate_u8(compress_high[high]));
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
