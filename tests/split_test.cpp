#include "split.h"
#include "tokens.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

static std::vector<Kernel> kernels_here()
{
    std::vector<Kernel> kernels{Kernel::scalar};
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
        kernels.push_back(Kernel::ssse3);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        kernels.push_back(Kernel::avx2);
    return kernels;
}

static const char *name(Kernel kernel)
{
    switch (kernel) {
    case Kernel::scalar:
        return "scalar";
    case Kernel::ssse3:
        return "ssse3";
    case Kernel::avx2:
        return "avx2";
    }
    return "?";
}

// Splits input with one kernel, fed in blocks that end at the given cuts.
static std::string split_in_blocks(Kernel kernel, const std::string &input,
                                   const std::vector<size_t> &cuts)
{
    std::string out;
    bool in_token = false;
    size_t start = 0;
    std::vector<unsigned char> room;
    auto feed = [&](size_t end) {
        room.assign(split_room(end - start), 0);
        size_t n = split_block(kernel, (const unsigned char *)input.data() + start,
                               end - start, room.data(), &in_token);
        out.append((const char *)room.data(), n);
        start = end;
    };
    for (size_t cut : cuts)
        feed(cut);
    feed(input.size());
    room.assign(split_room(0), 0);
    out.append((const char *)room.data(), split_end(in_token, room.data()));
    return out;
}

TEST(Split, BestKernelRunsHere)
{
    Kernel best = best_kernel();
    std::vector<Kernel> here = kernels_here();
    EXPECT_EQ(best, here.back());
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
        for (Kernel kernel : kernels_here())
            ASSERT_EQ(split_in_blocks(kernel, input, cuts), expected)
                << name(kernel) << " on round " << round;
    }
}

TEST(Split, StateCarriesAcrossEveryCut)
{
    std::string input = "12  345\n\n   6 7  \n 89    0123456789012345678901234567 8\n x";
    for (size_t cut = 0; cut <= input.size(); ++cut)
        for (Kernel kernel : kernels_here())
            ASSERT_EQ(split_in_blocks(kernel, input, {cut}), tokens_by_line(input))
                << name(kernel) << " cut at " << cut;
}

TEST(Split, NewlinesOnlyDoubleInSize)
{
    std::string input(1000, '\n');
    for (Kernel kernel : kernels_here())
        EXPECT_EQ(split_in_blocks(kernel, input, {}), std::string(2000, '\n')) << name(kernel);
}
