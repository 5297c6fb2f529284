// SPDX-License-Identifier: MIT
// Every kernel of this build against the rule (split_cases.h), and the
// choice of kernel against the processor's features as the system reports
// them, apart from the compiler's own checks.
#include "split.h"
#include "split_cases.h"

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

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

// Each kernel's code is built for exactly the features the registry says it
// needs. One it uses and does not state would let a processor that lacks it
// (a virtual machine may report AVX512BW without AVX512F) run the kernel and
// fault on an instruction; one it states and does not use would refuse it
// for nothing.
TEST(KernelNeeds, AreWhatItsCodeIsBuiltFor)
{
    for (Kernel kernel : all_kernels) {
        std::set<std::string> built, stated;
        std::istringstream items(kernel_target(kernel));
        for (std::string item; std::getline(items, item, ',');)
            built.insert(item);
        for (Feature feature : kernel_needs(kernel))
            stated.insert(feature_target(feature));
        EXPECT_EQ(built, stated) << "the " << kernel_name(kernel) << " kernel";
    }
}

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
#elif defined(__s390x__) || (defined(__arm__) && defined(__ARM_PCS_VFP))
// AT_HWCAP, the processor's features as the kernel hands them to the
// program in the auxiliary vector, read from /proc/self/auxv (which
// qemu-user emulates) apart from getauxval; false where it is not there.
static bool auxv_hwcap(unsigned long *hwcap)
{
    const unsigned long at_hwcap = 16;
    std::ifstream auxv("/proc/self/auxv", std::ios::binary);
    for (unsigned long entry[2]; auxv.read(reinterpret_cast<char *>(entry), sizeof entry);)
        if (entry[0] == at_hwcap) {
            *hwcap = entry[1];
            return true;
        }
    return false;
}

// The features of AT_HWCAP that kernels need, named as /proc/cpuinfo names
// them, each by its bit as Linux defines it (HWCAP_S390_VXRS in
// arch/s390/include/asm/elf.h, HWCAP_NEON in arch/arm/include/uapi/asm/hwcap.h).
static std::set<std::string> cpu_flags()
{
#if defined(__s390x__)
    const std::pair<const char *, unsigned long> bits[] = {{"vx", 1ul << 11}};
#else
    const std::pair<const char *, unsigned long> bits[] = {{"neon", 1ul << 12}};
#endif
    unsigned long hwcap = 0;
    auxv_hwcap(&hwcap);
    std::set<std::string> flags;
    for (const auto &[name, bit] : bits)
        if ((hwcap & bit) != 0)
            flags.insert(name);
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
#elif defined(__s390x__) || (defined(__arm__) && defined(__ARM_PCS_VFP))
    unsigned long hwcap = 0;
    ASSERT_TRUE(auxv_hwcap(&hwcap)) << "no AT_HWCAP in /proc/self/auxv";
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
