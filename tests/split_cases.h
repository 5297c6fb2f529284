// SPDX-License-Identifier: MIT
// The kernel tests, written once as one parameterised suite over the kernels
// under test: split_test instantiates it over every kernel of this build,
// split_avx512_model_test over the AVX-512 kernel built on a model of its
// instructions. Each compares the kernel, fed in blocks cut at chosen
// places, with the rule stated per line; the last does the same for the
// kernel's scan for a plain stretch. Included by one file of each test
// program.
#pragma once

#include "kernel_modes.h"
#include "same_bytes.h"
#include "split_feed.h"
#include "split_rule.h"
#include "split_sizes.h"
#include "tokens.h"

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct KernelUnderTest {
    const char *name;  // letters, digits and underscores: a test's name ends in it
    // With the signatures of split_scalar and plain_length.
    std::function<size_t(const unsigned char *, size_t, unsigned char *, bool *)> split;
    std::function<size_t(const unsigned char *, size_t)> plain;
    // Why the kernel cannot run here; empty where it can.
    std::string cannot_run;
};

// A failing test names its kernel.
inline void PrintTo(const KernelUnderTest &kernel, std::ostream *os)
{
    *os << kernel.name;
}

inline std::string kernel_test_name(const testing::TestParamInfo<KernelUnderTest> &param)
{
    return param.param.name;
}

class KernelCases : public testing::TestWithParam<KernelUnderTest> {
protected:
    void SetUp() override
    {
        if (!GetParam().cannot_run.empty())
            GTEST_SKIP() << GetParam().cannot_run;
    }
};

inline std::string
split_with(const KernelUnderTest &s, const std::string &input, const std::vector<size_t> &cuts)
{
    return split_fed_in_blocks(s.split, input, cuts);
}

// Inputs rich in what matters: runs of blanks, blank-only and empty lines,
// NUL, tab, CR and high bytes, at every alignment.
TEST_P(KernelCases, RandomInputCutAnywhere)
{
    const KernelUnderTest &s = GetParam();
    const char alphabet[] = {' ', ' ', ' ', '\n', '1', '2', '3', '\t', '\r', '\0', '\xff', 'x'};
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        size_t length = rng() % (round < 2000 ? 200 : 3000);
        std::string input(length, ' ');
        for (char &c : input)
            c = alphabet[rng() % sizeof alphabet];
        std::vector<size_t> cuts;
        for (size_t at = 0; length > 0 && (at += rng() % 70) < length;)
            cuts.push_back(at);
        ASSERT_EQ(split_with(s, input, cuts), tokens_by_line(input)) << "on round " << round;
    }
}

// Long stretches with nothing dropped or doubled (tokens apart by single
// blanks, no newline) between dirty ones, so that clean and dirty steps
// follow each other in every order and at every alignment.
TEST_P(KernelCases, CleanAndDirtyStretchesInAnyOrder)
{
    const KernelUnderTest &s = GetParam();
    const char dirty[] = {' ', ' ', '\n', '1', '\0', 'x'};
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        std::string input;
        while (input.size() < 2000) {
            bool clean = rng() % 2 == 0;
            for (size_t length = 1 + rng() % 300; length > 0; --length) {
                bool after_token = !input.empty() && input.back() != ' ' && input.back() != '\n';
                if (!clean)
                    input += dirty[rng() % sizeof dirty];
                else
                    input += after_token && rng() % 6 == 0 ? ' ' : (char)('a' + rng() % 26);
            }
        }
        std::vector<size_t> cuts;
        for (size_t at = 0; (at += rng() % 700) < input.size();)
            cuts.push_back(at);
        ASSERT_EQ(split_with(s, input, cuts), tokens_by_line(input)) << "on round " << round;
    }
}

TEST_P(KernelCases, StateCarriesAcrossEveryCut)
{
    const KernelUnderTest &s = GetParam();
    std::string input = "12  345\n\n   6 7  \n 89    0123456789012345678901234567 8\n x";
    for (size_t cut = 0; cut <= input.size(); ++cut)
        ASSERT_EQ(split_with(s, input, {cut}), tokens_by_line(input)) << "cut at " << cut;
}

TEST_P(KernelCases, NewlinesOnlyDoubleInSize)
{
    const KernelUnderTest &s = GetParam();
    std::string input(1000, '\n');
    EXPECT_EQ(split_with(s, input, {}), std::string(2000, '\n'));
}

// Every pattern of 8 bytes from blank, newline and a token byte, at places
// around the steps' boundaries (64 bytes) and in the tail, between
// backgrounds of tokens and of blanks, so that the carry into each step is
// a token byte or a separator; and again with a block starting at the
// pattern, where the carry is the state passed from the block before.
TEST_P(KernelCases, EveryEightBytePatternAtStepBoundaries)
{
    const KernelUnderTest &s = GetParam();
    const char alphabet[] = {' ', '\n', 'x'};
    for (char background : {'y', ' '})
        for (size_t at : {0, 1, 28, 57, 60, 63, 64, 120, 127, 190}) {
            std::string input(200, background);
            for (unsigned number = 0; number < 6561; ++number) {
                for (unsigned k = 0, digits = number; k < 8; ++k, digits /= 3)
                    input[at + k] = alphabet[digits % 3];
                std::string expected = tokens_by_line(input);
                ASSERT_EQ(split_with(s, input, {}), expected)
                    << "pattern " << number << " at " << at;
                ASSERT_EQ(split_with(s, input, {at}), expected)
                    << "pattern " << number << " starting a block at " << at;
            }
        }
}

// What the program feeds the kernels: pieces of its reads, so a piece's
// boundary falls inside steps and tokens of every kind.
TEST_P(KernelCases, PiecesOfTheProgramsReads)
{
    const KernelUnderTest &s = GetParam();
    std::mt19937 rng(31);
    const char alphabet[] = {' ', ' ', '\n', '7', 'x'};
    std::string input(split_block_size + 2 * split_piece_size + 1000, ' ');
    for (char &c : input)
        c = alphabet[rng() % sizeof alphabet];
    std::vector<size_t> cuts;
    for (size_t at = split_piece_size; at < input.size(); at += split_piece_size)
        cuts.push_back(at);
    EXPECT_TRUE(same_bytes(split_with(s, input, cuts), tokens_by_line(input)));
}

// A blank or a newline at every place of a region of four steps (which the
// AVX-512 kernel tests as two pairs in its clean-first mode), after plain
// steps, which keep every kernel clean-first, or dirty ones, which take it
// branch-free; with either carry into the region, the region ending a
// chunk or starting the next, and a block starting at it or ending after
// it.
static_assert(avx512_chunk - 4 >= avx512_to_branch_free &&
                  avx512_chunk - 4 >= table_kernels_to_branch_free &&
                  avx512_chunk - 4 >= vector_kernel_to_branch_free,
              "the dirty steps before the region no longer take the kernels branch-free");

TEST_P(KernelCases, SeparatorAtEveryPlaceOfFourSteps)
{
    const KernelUnderTest &s = GetParam();
    std::string plain_step(kernel_step, 'x'), dirty_step(kernel_step, 'x');
    dirty_step[10] = dirty_step[11] = ' ';
    for (const std::string *step : {&plain_step, &dirty_step})
        for (size_t steps_before : {avx512_chunk - 4, avx512_chunk})
            for (char carry : {'x', ' '})
                for (char separator : {' ', '\n'})
                    for (size_t at = 0; at < 256; ++at) {
                        std::string input;
                        for (size_t k = 0; k < steps_before; ++k)
                            input += *step;
                        input.back() = carry;
                        size_t region = input.size();
                        input += std::string(256, 'y');
                        input[region + at] = separator;
                        input += std::string(256, 'z') + " tail";
                        std::string expected = tokens_by_line(input);
                        for (const std::vector<size_t> &cuts :
                             {std::vector<size_t>{}, {region}, {region + 256}}) {
                            ASSERT_EQ(split_with(s, input, cuts), expected)
                                << (step == &plain_step ? "plain" : "dirty") << " steps, "
                                << steps_before << " before, carry '" << carry << "', "
                                << (separator == ' ' ? "blank" : "newline") << " at " << at << ", "
                                << cuts.size() << " cuts";
                        }
                    }
}

// A newline, a blank, two of either or none at every place of a step that
// the AVX-512 kernel, in a branch-free chunk after another with few dirty
// steps, inserts rather than compresses (two blanks, or two newlines, make
// it compress). The step comes first, in the middle or last in its chunk,
// after either carry, and may end a block.
TEST_P(KernelCases, SeparatorAtEveryPlaceOfAnInsertingChunk)
{
    const KernelUnderTest &s = GetParam();
    const std::string prefix = lead_in(LeadIn::avx512_inserting);
    const size_t last = avx512_chunk - 1;
    for (size_t place : {size_t{0}, last / 2, last})
        for (char carry : {'y', ' ', '\n'})
            for (std::string separator : {"", "\n", " ", "  ", "\n\n", " \n"})
                for (size_t at = 0; at + separator.size() <= kernel_step; ++at) {
                    std::string input = prefix + std::string(kernel_step * place, 'y');
                    input.back() = carry;
                    size_t step = input.size();
                    input += std::string(kernel_step, 'z');
                    input.replace(step + at, separator.size(), separator);
                    input += std::string(kernel_step * (last - place), 'w') + " tail";
                    std::string expected = tokens_by_line(input);
                    for (const std::vector<size_t> &cuts :
                         {std::vector<size_t>{}, {step + kernel_step}})
                        ASSERT_EQ(split_with(s, input, cuts), expected)
                            << "step " << place << " of its chunk, carry '" << carry
                            << "', separator of " << separator.size() << " at " << at << ", "
                            << cuts.size() << " cuts";
                    // With no separator every place gives the same input.
                    if (separator.empty())
                        break;
                }
}

// One newline at every place of a step of words apart by single blanks,
// a step that the AVX2 kernel, in its clean-first mode, writes by moving
// the bytes after the newline up by one instead of through its table. A
// blank or a token byte comes before the step and at either end of it,
// and a blank next to the newline may follow it and be dropped, which
// sends the step to the table after all.
TEST_P(KernelCases, NewlineAtEveryPlaceOfAStepOfWords)
{
    const KernelUnderTest &s = GetParam();
    std::string words;
    for (size_t k = 0; k < 64; ++k)
        words += k % 5 == 4 ? ' ' : (char)('a' + k % 26);
    for (char carry : {'x', ' '})
        for (char first : {'a', ' '})
            for (char last : {'z', ' '})
                for (size_t at = 0; at < 64; ++at) {
                    std::string input;
                    for (size_t k = 0; k < 8; ++k)
                        input += words;
                    input.back() = carry;
                    size_t step = input.size();
                    std::string lined = words;
                    lined[0] = first;
                    lined[63] = last;
                    lined[at] = '\n';
                    input.append(lined).append(words).append(words).append(" tail");
                    std::string expected = tokens_by_line(input);
                    for (const std::vector<size_t> &cuts :
                         {std::vector<size_t>{}, {step}, {step + 64}})
                        ASSERT_EQ(split_with(s, input, cuts), expected)
                            << "carry '" << carry << "', ends '" << first << "' '" << last
                            << "', newline at " << at << ", " << cuts.size() << " cuts";
                }
}

// Chunks of the AVX-512 kernel's size, each dirty in its first 0 to all of
// its steps, so that every kernel enters and leaves each of its modes at
// every count around its thresholds (a run of dirty steps of every length
// for the table kernels, every count per chunk for the AVX-512 kernel),
// and steps of either kind meet at every chunk's edge. A dirty step has a
// newline or a blank put at a random place among words, so it may drop a
// byte, double one, or both.
TEST_P(KernelCases, EveryCountOfDirtyStepsPerChunk)
{
    const KernelUnderTest &s = GetParam();
    std::mt19937 rng(7);
    const std::string clean = clean_step();
    // Half the chunks near the thresholds, the other half anywhere.
    const size_t near =
        size_t{2} * std::max({avx512_to_branch_free, avx512_to_clean_first,
                              table_kernels_to_branch_free, table_kernels_to_clean_first,
                              vector_kernel_to_branch_free, vector_kernel_to_clean_first});
    std::string input;
    for (int chunk = 0; chunk < 200; ++chunk) {
        size_t dirty = rng() % 2 ? rng() % (near + 1) : rng() % (avx512_chunk + 1);
        for (size_t step = 0; step < avx512_chunk; ++step) {
            std::string text = clean;
            if (step < dirty)
                text[rng() % kernel_step] = rng() % 2 ? '\n' : ' ';
            input += text;
        }
    }
    input += "tail  \n x";
    const std::string expected = tokens_by_line(input);
    EXPECT_TRUE(same_bytes(split_with(s, input, {}), expected));
    const size_t chunk_bytes = kernel_step * avx512_chunk;
    EXPECT_TRUE(
        same_bytes(split_with(s, input, {chunk_bytes * 7 + 5, chunk_bytes * 50}), expected));
}

// A kernel's scan for the stretch that is its own output (plain_length),
// against the rule: whole groups of 64 bytes up to the first byte at or
// below the blank. Each such byte (blank, newline, tab, NUL, a control
// byte) ends the stretch at every place, and a byte just above it or at
// the top never does; the lengths around one and two groups catch a scan
// that reads too far or stops short.
TEST_P(KernelCases, PlainStretchEndsAtTheGroupOfTheFirstLowByte)
{
    const auto &scan = GetParam().plain;
    for (size_t n : {0, 63, 64, 65, 127, 128, 129, 191, 192, 255, 256, 1000}) {
        std::vector<unsigned char> plain(n, 'x');
        EXPECT_EQ(scan(plain.data(), n), n / 64 * 64) << "length " << n;
    }
    const size_t n = 320;
    for (unsigned char low : {'\0', '\t', '\n', '\x1f', ' '})
        for (size_t at = 0; at < n; ++at) {
            std::vector<unsigned char> in(n, 'x');
            in[at] = low;
            EXPECT_EQ(scan(in.data(), n), at / 64 * 64) << "byte " << int(low) << " at " << at;
        }
    for (unsigned char high : {'!', '\xff'})
        for (size_t at = 0; at < n; ++at) {
            std::vector<unsigned char> in(n, 'x');
            in[at] = high;
            EXPECT_EQ(scan(in.data(), n), n) << "byte " << int(high) << " at " << at;
        }
}
