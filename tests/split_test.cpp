// SPDX-License-Identifier: MIT
// Every kernel of this build against the rule (split_cases.h), and the
// choice of kernel against the processor's features as the system reports
// them, apart from the compiler's own checks.
#include "split.h"
#include "split_cases.h"

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

// Every kernel this architecture builds; one that this processor cannot
// run is skipped, saying so.
static std::vector<KernelUnderTest> this_builds_kernels()
{
    std::vector<KernelUnderTest> kernels;
    for (Kernel kernel : all_kernels)
        kernels.push_back(
            {kernel_name(kernel),
             [kernel](const unsigned char *in, size_t n, unsigned char *out, bool *in_token) {
                 return split_piece(kernel, in, n, out, in_token);
             },
             [kernel](const unsigned char *in, size_t n) { return split_plain(kernel, in, n); },
             kernel_runs_here(kernel)
                 ? ""
                 : std::string("the ") + kernel_name(kernel) +
                       " kernel needs instructions that this processor lacks"});
    return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelCases, testing::ValuesIn(this_builds_kernels()),
                         kernel_test_name);

// The word kernel's other forms, which the registry does not choose here
// but the benchmark measures and other architectures run: 32-bit words,
// and the other way of storing a newline's second copy, in either word.
template <typename Word, bool fill_by_words>
static KernelUnderTest word_form(const char *name)
{
    return {name, split_words_as<Word, fill_by_words>, plain_length, ""};
}

INSTANTIATE_TEST_SUITE_P(
    WordForms, KernelCases,
    testing::Values(word_form<uint32_t, words_fill_by_words>("words32"),
                    word_form<uint64_t, !words_fill_by_words>("words64_other_store"),
                    word_form<uint32_t, !words_fill_by_words>("words32_other_store")),
    kernel_test_name);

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

// The kernel chosen has every feature it needs, and no kernel after it in
// the list (a faster one) has all of its own.
TEST(BestKernel, IsTheFastestWhoseFeaturesThisProcessorHas)
{
    std::set<std::string> flags = cpu_flags();
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
#endif
    auto has_all = [&](Kernel kernel) {
        for (Feature feature : kernel_needs(kernel))
            if (flags.count(feature_name(feature)) == 0)
                return false;
        return true;
    };
    Kernel best = best_kernel();
    EXPECT_TRUE(has_all(best)) << kernel_name(best) << " was chosen without its features";
    bool after = false;
    for (Kernel kernel : all_kernels) {
        if (after) {
            EXPECT_FALSE(has_all(kernel))
                << kernel_name(kernel) << " would run here and is faster than "
                << kernel_name(best);
        }
        after = after || kernel == best;
    }
}
