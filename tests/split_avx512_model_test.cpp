// SPDX-License-Identifier: MIT
// The AVX-512 kernel's own source, built with each of its instructions
// replaced by a plain model of what the instruction does, so that its logic
// (masks, carry, widening, compression, the two modes, the tail) is checked
// against the rule on any x86-64 processor. On one with AVX-512, split_test
// checks the real instructions as well.
#include "split_cases.h"

#include <string>

#include <gtest/gtest.h>

#if !defined(__x86_64__)
#error "the AVX-512 kernel is built for x86-64 only"
#endif
#include <immintrin.h>

#include <cstring>

namespace model {

struct Vector {
    uint8_t b[64];
};

inline Vector set1_epi8(char c)
{
    Vector v;
    memset(v.b, (unsigned char)c, 64);
    return v;
}

inline Vector loadu_si512(const void *p)
{
    Vector v;
    memcpy(v.b, p, 64);
    return v;
}

inline void storeu_si512(void *p, Vector v)
{
    memcpy(p, v.b, 64);
}

inline uint64_t cmpeq_epi8_mask(Vector a, Vector b)
{
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t{a.b[k] == b.b[k]} << k;
    return mask;
}

// Where the mask bit is set, b's byte, else a's.
inline Vector mask_blend_epi8(uint64_t mask, Vector a, Vector b)
{
    Vector v;
    for (int k = 0; k < 64; ++k)
        v.b[k] = mask >> k & 1 ? b.b[k] : a.b[k];
    return v;
}

// Byte k is a's byte at index idx[k] (its low 6 bits), or 0 where unmasked.
inline Vector maskz_permutexvar_epi8(uint64_t mask, Vector idx, Vector a)
{
    Vector v;
    for (int k = 0; k < 64; ++k)
        v.b[k] = mask >> k & 1 ? a.b[idx.b[k] & 63] : 0;
    return v;
}

// a's byte minus b's where the mask bit is set, else src's, modulo 256.
inline Vector mask_sub_epi8(Vector src, uint64_t mask, Vector a, Vector b)
{
    Vector v;
    for (int k = 0; k < 64; ++k)
        v.b[k] = mask >> k & 1 ? (uint8_t)(a.b[k] - b.b[k]) : src.b[k];
    return v;
}

// The masked bytes of a packed to the low end, in order, the rest src's.
inline Vector mask_compress_epi8(Vector src, uint64_t mask, Vector a)
{
    Vector v = src;
    int kept = 0;
    for (int k = 0; k < 64; ++k)
        if (mask >> k & 1)
            v.b[kept++] = a.b[k];
    return v;
}

// Bit k set where byte k of a is at most byte k of b, unsigned.
inline uint64_t cmple_epu8_mask(Vector a, Vector b)
{
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t{a.b[k] <= b.b[k]} << k;
    return mask;
}

// The low bits of source, in order, at the set bits of mask.
inline uint64_t pdep_u64(uint64_t source, uint64_t mask)
{
    uint64_t result = 0;
    for (int k = 0; k < 64; ++k)
        if (mask >> k & 1) {
            result |= (source & 1) << k;
            source >>= 1;
        }
    return result;
}

}  // namespace model

// Some of these are macros in one compiler's headers, functions in another's.
// Each takes the intrinsic's own name, reserved as it is, for the kernel's
// source to meet its model instead.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define SPLIT_AVX512_TARGET
#define __m512i model::Vector
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 model::set1_epi8
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 model::loadu_si512
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 model::storeu_si512
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask model::cmpeq_epi8_mask
#undef _mm512_mask_blend_epi8
#define _mm512_mask_blend_epi8 model::mask_blend_epi8
#undef _mm512_maskz_permutexvar_epi8
#define _mm512_maskz_permutexvar_epi8 model::maskz_permutexvar_epi8
#undef _mm512_mask_compress_epi8
#define _mm512_mask_compress_epi8 model::mask_compress_epi8
#undef _mm512_mask_sub_epi8
#define _mm512_mask_sub_epi8 model::mask_sub_epi8
#undef _mm512_cmple_epu8_mask
#define _mm512_cmple_epu8_mask model::cmple_epu8_mask
#undef _pdep_u64
#define _pdep_u64 model::pdep_u64
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include "kernels/avx512.h"

static const KernelUnderTest model_kernel = {"avx512_model", split_avx512, plain_avx512, ""};

// The tests every kernel passes (split_cases.h).
INSTANTIATE_TEST_SUITE_P(Model, KernelCases, testing::Values(model_kernel), kernel_test_name);

// The model of each instruction, checked where a mistake would hide.
TEST(Avx512Model, InstructionsDoWhatTheManualSays)
{
    EXPECT_EQ(model::pdep_u64(0b1011, 0xf0), 0xb0u);
    EXPECT_EQ(model::pdep_u64(0b01, 0b1010), 0b0010u);
    model::Vector a;
    for (int k = 0; k < 64; ++k)
        a.b[k] = (uint8_t)(100 + k);
    model::Vector packed = model::mask_compress_epi8(model::set1_epi8('z'), 0b1010'0001, a);
    EXPECT_EQ(packed.b[0], 100);
    EXPECT_EQ(packed.b[1], 105);
    EXPECT_EQ(packed.b[2], 107);
    EXPECT_EQ(packed.b[3], 'z');
    model::Vector bytes = model::set1_epi8(' ');
    bytes.b[0] = '\t';
    bytes.b[1] = '!';
    bytes.b[2] = (uint8_t)0xff;
    EXPECT_EQ(model::cmple_epu8_mask(bytes, model::set1_epi8(' ')),
              ~uint64_t{0} & ~uint64_t{0b110});
    model::Vector pairs = model::loadu_si512(pairs_high.data());
    model::Vector doubled = model::maskz_permutexvar_epi8(~uint64_t{0}, pairs, a);
    EXPECT_EQ(doubled.b[0], 132);
    EXPECT_EQ(doubled.b[1], 132);
    EXPECT_EQ(doubled.b[63], 163);
    model::Vector moved = model::mask_sub_epi8(a, 0b110, a, model::set1_epi8(1));
    EXPECT_EQ(moved.b[0], 100);
    EXPECT_EQ(moved.b[1], 100);
    EXPECT_EQ(moved.b[2], 101);
    EXPECT_EQ(moved.b[3], 103);
    EXPECT_EQ(model::mask_sub_epi8(a, 1, model::set1_epi8(0), a).b[0], 256 - 100);
}
