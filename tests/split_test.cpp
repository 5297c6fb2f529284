// SPDX-License-Identifier: MIT
#include "split_blocks.h"
#include "tokens.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

TEST(Split, BestKernelRunsHere)
{
    EXPECT_TRUE(best_kernel() == kernels_here().back().kernel) << kernels_here().back().name;
}

// Inputs rich in what matters: runs of blanks, blank-only and empty lines,
// NUL, tab, CR and high bytes, at every alignment.
TEST(Split, EveryKernelMatchesTheRuleOnRandomInputCutAnywhere)
{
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
        std::string expected = tokens_by_line(input);
        for (KernelHere k : kernels_here())
            ASSERT_EQ(split_in_blocks(k.kernel, input, cuts), expected)
                << k.name << " on round " << round;
    }
}

// Long stretches with nothing dropped or doubled (tokens apart by single
// blanks, no newline) between dirty ones, so that clean and dirty steps
// follow each other in every order and at every alignment.
TEST(Split, CleanAndDirtyStretchesInAnyOrder)
{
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
        std::string expected = tokens_by_line(input);
        for (KernelHere k : kernels_here())
            ASSERT_EQ(split_in_blocks(k.kernel, input, cuts), expected)
                << k.name << " on round " << round;
    }
}

TEST(Split, StateCarriesAcrossEveryCut)
{
    std::string input = "12  345\n\n   6 7  \n 89    0123456789012345678901234567 8\n x";
    for (size_t cut = 0; cut <= input.size(); ++cut)
        for (KernelHere k : kernels_here())
            ASSERT_EQ(split_in_blocks(k.kernel, input, {cut}), tokens_by_line(input))
                << k.name << " cut at " << cut;
}

TEST(Split, NewlinesOnlyDoubleInSize)
{
    std::string input(1000, '\n');
    for (KernelHere k : kernels_here())
        EXPECT_EQ(split_in_blocks(k.kernel, input, {}), std::string(2000, '\n')) << k.name;
}
