// SPDX-License-Identifier: MIT
// Every kernel of this build against the rule (split_cases.h), and the
// choice of kernel against the processor's features.
#include "split.h"
#include "split_cases.h"

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

// A failing test names its kernel.
static void PrintTo(Kernel kernel, std::ostream *os)
{
    *os << kernel_name(kernel);
}

// Each test runs once per kernel this architecture builds; one that this
// processor cannot run is skipped, saying so.
class Split : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!kernel_runs_here(GetParam()))
            GTEST_SKIP() << "the " << kernel_name(GetParam())
                         << " kernel needs instructions that this processor lacks";
    }

    static Splitter splitter()
    {
        Kernel kernel = GetParam();
        return {kernel_name(kernel),
                [kernel](const unsigned char *in, size_t n, unsigned char *out, bool *in_token) {
                    return split_block(kernel, in, n, out, in_token);
                }};
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, Split, testing::ValuesIn(all_kernels),
                         [](const testing::TestParamInfo<Kernel> &param) {
                             return std::string(kernel_name(param.param));
                         });

TEST_P(Split, RandomInputCutAnywhere)
{
    random_input_cut_anywhere(splitter());
}

TEST_P(Split, CleanAndDirtyStretchesInAnyOrder)
{
    clean_and_dirty_stretches(splitter());
}

TEST_P(Split, StateCarriesAcrossEveryCut)
{
    state_carries_across_every_cut(splitter());
}

TEST_P(Split, NewlinesOnlyDoubleInSize)
{
    newlines_only_double_in_size(splitter());
}

TEST_P(Split, EveryEightBytePatternAtStepBoundaries)
{
    every_eight_byte_pattern_at_step_boundaries(splitter());
}

TEST_P(Split, SeparatorAtEveryPlaceOfFourSteps)
{
    separator_at_every_place_of_four_steps(splitter());
}

TEST_P(Split, SeparatorAtEveryPlaceOfAnInsertingChunk)
{
    separator_at_every_place_of_an_inserting_chunk(splitter());
}

TEST_P(Split, NewlineAtEveryPlaceOfAStepOfWords)
{
    newline_at_every_place_of_a_step_of_words(splitter());
}

TEST_P(Split, PiecesOfTheProgramsReads)
{
    pieces_of_the_programs_reads(splitter());
}

TEST_P(Split, PlainStretchEndsAtTheGroupOfTheFirstLowByte)
{
    Kernel kernel = GetParam();
    plain_stretch_ends_at_the_group_of_the_first_low_byte(
        [kernel](const unsigned char *in, size_t n) { return split_plain(kernel, in, n); });
}

#if defined(__x86_64__) || defined(__i386__)
// The processor's features as the kernel reports them in /proc/cpuinfo,
// which is read apart from the compiler's own feature checks.
static std::set<std::string> cpu_flags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string word; words >> word;)
                flags.insert(word);
            break;
        }
    return flags;
}
#else
// No kernel of these processors needs a flag.
static std::set<std::string> cpu_flags()
{
    return {};
}
#endif

// What each kernel needs, in /proc/cpuinfo's names; the plain loop and
// NEON (part of every AArch64 processor) need nothing.
static std::vector<std::string> needs(const std::string &kernel)
{
    if (kernel == "ssse3")
        return {"ssse3"};
    if (kernel == "avx2")
        return {"avx2"};
    if (kernel == "avx512")
        return {"avx512bw", "avx512vbmi", "avx512_vbmi2", "bmi2", "popcnt"};
    return {};
}

// The kernel chosen has every feature it needs, and no kernel after it in
// the list (a faster one) has all of its own.
TEST(BestKernel, IsTheFastestWhoseFeaturesThisProcessorHas)
{
    std::set<std::string> flags = cpu_flags();
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
#endif
    auto has_all = [&](Kernel kernel) {
        for (const std::string &feature : needs(kernel_name(kernel)))
            if (flags.count(feature) == 0)
                return false;
        return true;
    };
    Kernel best = best_kernel();
    EXPECT_TRUE(has_all(best)) << kernel_name(best) << " was chosen without its features";
    bool after = false;
    for (Kernel kernel : all_kernels) {
        if (after) {
            EXPECT_FALSE(has_all(kernel))
                << kernel_name(kernel) << " would run here and is faster than " << kernel_name(best);
        }
        after = after || kernel == best;
    }
}
