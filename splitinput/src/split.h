// SPDX-License-Identifier: MIT
// The registry of splitting kernels: the one place that names them, for the
// program, the tests, the fuzzers and the benchmark. Every kernel has the
// meaning of split_scalar (split_rule.h) and writes within split_room(n);
// its code is in kernels/. Each kernel is a value of Kernel and a case of
// each switch below, under its architecture's guard, and states there what
// it needs of the processor. A switch is what the compiler can see
// through; a table of function pointers would hide the call.
#pragma once

#include "split_rule.h"
#include "split_sizes.h"

#include <span>
#include <string_view>

// The architectures whose processors have a 16-byte byte permute and whose
// compiler builds the vector kernel for it (clang only for x86, where it
// builds the fuzzers): x86, ppc64el (VSX), s390x (z13's vector facility)
// and armhf (NEON). See kernels/vectors.h for those left out.
#if defined(__x86_64__) || defined(__i386__) ||                                                    \
    (!defined(__clang__) && ((defined(__powerpc64__) && defined(__VSX__)) || defined(__s390x__) || \
                             (defined(__arm__) && defined(__ARM_PCS_VFP))))
#define SPLIT_BUILDS_VECTORS 1
#endif

#if defined(SPLIT_BUILDS_VECTORS)
#include "kernels/vectors.h"
#endif
#if defined(SPLIT_BUILDS_VECTORS) && (defined(__s390x__) || defined(__arm__))
#include <sys/auxv.h>
#endif

#include "kernels/words.h"

// The word kernel takes the byte loop's place where it beat it on every
// input of the kernel benchmark: on x86 by time (in 4-byte words on i386
// too, though it executes more instructions there), elsewhere by the
// instructions it executes per byte under qemu (bench/counts.py).
// It executed more than the byte loop on lines of numbers in 4-byte words
// (armhf, armel, mipsel, powerpc, hppa, m68k; sh4, 32-bit too, was not
// counted), on riscv64, where gcc builds every unaligned word store from
// byte stores, and on alpha; loong64 could not be counted. The byte loop
// stays there.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__s390x__) || \
    defined(__powerpc64__) || (defined(__sparc__) && defined(__arch64__)) ||                  \
    (defined(__mips__) && defined(__mips64))
#define SPLIT_WORDS_KERNEL 1
#endif
#if defined(__x86_64__) || defined(__i386__)
#include "kernels/tables.h"
#endif
#if defined(__x86_64__)
#include "kernels/avx512.h"
#endif
#if defined(__aarch64__)
#include "kernels/neon.h"
#endif

// Slowest first, fastest last.
enum class Kernel {
    scalar,
#if defined(SPLIT_WORDS_KERNEL)
    words,
#endif
#if defined(SPLIT_BUILDS_VECTORS) && (defined(__x86_64__) || defined(__i386__))
    vector,  // slower than the intrinsics of ssse3, on the same unit
#endif
#if defined(__x86_64__) || defined(__i386__)
    ssse3,
    avx2,
#endif
#if defined(__x86_64__)
    avx512,  // 64-bit pdep and popcnt: not on i386
#endif
#if defined(__aarch64__)
    neon,
#endif
#if defined(SPLIT_BUILDS_VECTORS) && !defined(__x86_64__) && !defined(__i386__)
    vector,
#endif
};

// Every value of Kernel, in its order.
inline constexpr Kernel all_kernels[] = {
    Kernel::scalar,
#if defined(SPLIT_WORDS_KERNEL)
    Kernel::words,
#endif
#if defined(SPLIT_BUILDS_VECTORS) && (defined(__x86_64__) || defined(__i386__))
    Kernel::vector,
#endif
#if defined(__x86_64__) || defined(__i386__)
    Kernel::ssse3,  Kernel::avx2,
#endif
#if defined(__x86_64__)
    Kernel::avx512,
#endif
#if defined(__aarch64__)
    Kernel::neon,
#endif
#if defined(SPLIT_BUILDS_VECTORS) && !defined(__x86_64__) && !defined(__i386__)
    Kernel::vector,
#endif
};

// What a kernel may need of the processor beyond its architecture's
// baseline (NEON is part of every AArch64 processor, VSX of every ppc64el
// one).
enum class Feature {
#if defined(__x86_64__) || defined(__i386__)
    ssse3,
    avx2,
    avx512f,
    avx512bw,
    avx512vbmi,
    avx512vbmi2,
    bmi2,
    popcnt,
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__s390x__)
    vx,  // the vector facility, z13 and later
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__arm__)
    neon,  // not in Debian armhf's baseline
#endif
};

constexpr const char *kernel_name(Kernel kernel)
{
    switch (kernel) {
    case Kernel::scalar:
        return "scalar";
#if defined(SPLIT_WORDS_KERNEL)
    case Kernel::words:
        return "words";
#endif
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::ssse3:
        return "ssse3";
    case Kernel::avx2:
        return "avx2";
#endif
#if defined(__x86_64__)
    case Kernel::avx512:
        return "avx512";
#endif
#if defined(__aarch64__)
    case Kernel::neon:
        return "neon";
#endif
#if defined(SPLIT_BUILDS_VECTORS)
    case Kernel::vector:
        return "vector";
#endif
    }
    return "?";
}

inline std::span<const Feature> kernel_needs(Kernel kernel)
{
    switch (kernel) {
    // Each kernel is a case of its own, even where two need nothing.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case Kernel::scalar:
        break;
#if defined(SPLIT_WORDS_KERNEL)
    case Kernel::words:
        break;
#endif
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::ssse3: {
        static constexpr Feature needs[] = {Feature::ssse3};
        return needs;
    }
    case Kernel::avx2: {
        static constexpr Feature needs[] = {Feature::avx2};
        return needs;
    }
#endif
#if defined(__x86_64__)
    case Kernel::avx512: {
        static constexpr Feature needs[] = {Feature::avx512f,    Feature::avx512bw,
                                            Feature::avx512vbmi, Feature::avx512vbmi2,
                                            Feature::bmi2,       Feature::popcnt};
        return needs;
    }
#endif
#if defined(__aarch64__)
    case Kernel::neon:
        break;
#endif
#if defined(SPLIT_BUILDS_VECTORS)
    case Kernel::vector: {
#if defined(__x86_64__) || defined(__i386__)
        static constexpr Feature needs[] = {Feature::ssse3};
        return needs;
#elif defined(__s390x__)
        static constexpr Feature needs[] = {Feature::vx};
        return needs;
#elif defined(__arm__)
        static constexpr Feature needs[] = {Feature::neon};
        return needs;
#else
        break;
#endif
    }
#endif
    }
    return {};
}

// What the kernel's code is built for: the features of its target
// attribute, as the kernel's header states them once ("" for none). A test
// holds it to kernel_needs, feature by feature (feature_target).
constexpr const char *kernel_target(Kernel kernel)
{
    switch (kernel) {
    // NOLINTNEXTLINE(bugprone-branch-clone): each kernel is a case of its own
    case Kernel::scalar:
        break;
#if defined(SPLIT_WORDS_KERNEL)
    case Kernel::words:
        break;
#endif
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::ssse3:
        return SPLIT_SSSE3_FEATURES;
    case Kernel::avx2:
        return SPLIT_AVX2_FEATURES;
#endif
#if defined(__x86_64__)
    case Kernel::avx512:
        return SPLIT_AVX512_FEATURES;
#endif
#if defined(__aarch64__)
    case Kernel::neon:
        break;
#endif
#if defined(SPLIT_BUILDS_VECTORS)
    case Kernel::vector:
        return SPLIT_VECTORS_TARGET;
#endif
    }
    return "";
}

// all_kernels holds every value of Kernel, in order. A kernel left out of
// it would build, pass every test and never be chosen, tested, fuzzed or
// benchmarked. The values count up from 0 in the enum's order, so the list
// holds each at its own index, and the value after its last names no kernel.
constexpr bool all_kernels_lists_every_kernel()
{
    constexpr size_t count = sizeof all_kernels / sizeof all_kernels[0];
    for (size_t k = 0; k < count; ++k)
        if (all_kernels[k] != static_cast<Kernel>(k))
            return false;
    return std::string_view(kernel_name(static_cast<Kernel>(count))) == "?";
}
static_assert(all_kernels_lists_every_kernel(),
              "all_kernels must list every value of Kernel, in the enum's order");

// Splits a piece (the meaning of split_scalar).
inline size_t
split_piece(Kernel kernel, const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    switch (kernel) {
    case Kernel::scalar:
        break;
#if defined(SPLIT_WORDS_KERNEL)
    case Kernel::words:
        return split_words(in, n, out, in_token);
#endif
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::ssse3:
        return split_ssse3(in, n, out, in_token);
    case Kernel::avx2:
        return split_avx2(in, n, out, in_token);
#endif
#if defined(__x86_64__)
    case Kernel::avx512:
        return split_avx512(in, n, out, in_token);
#endif
#if defined(__aarch64__)
    case Kernel::neon:
        return split_neon(in, n, out, in_token);
#endif
#if defined(SPLIT_BUILDS_VECTORS)
    case Kernel::vector:
        return split_vectors(in, n, out, in_token);
#endif
    }
    return split_scalar(in, n, out, in_token);
}

// How much of in[0, n) is, from its start, its own output (the meaning of
// plain_length, which serves every kernel without a scan of its own).
inline size_t split_plain(Kernel kernel, const unsigned char *in, size_t n)
{
    switch (kernel) {
    // Each kernel is a case of its own, under its architecture's guard,
    // even where two do the same.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case Kernel::scalar:
        break;
#if defined(SPLIT_WORDS_KERNEL)
    case Kernel::words:
        break;
#endif
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::ssse3:
        break;
    case Kernel::avx2:
        return plain_avx2(in, n);
#endif
#if defined(__x86_64__)
    case Kernel::avx512:
        return plain_avx512(in, n);
#endif
#if defined(__aarch64__)
    case Kernel::neon:
        break;
#endif
#if defined(SPLIT_BUILDS_VECTORS)
    case Kernel::vector:
        break;
#endif
    }
    return plain_length(in, n);
}

// A feature as /proc/cpuinfo names it (on x86 its flags line, on s390x and
// Arm its features line).
inline const char *feature_name(Feature feature)
{
    switch (feature) {
#if defined(__x86_64__) || defined(__i386__)
    case Feature::ssse3:
        return "ssse3";
    case Feature::avx2:
        return "avx2";
    case Feature::avx512f:
        return "avx512f";
    case Feature::avx512bw:
        return "avx512bw";
    case Feature::avx512vbmi:
        return "avx512vbmi";
    case Feature::avx512vbmi2:
        return "avx512_vbmi2";
    case Feature::bmi2:
        return "bmi2";
    case Feature::popcnt:
        return "popcnt";
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__s390x__)
    case Feature::vx:
        return "vx";
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__arm__)
    case Feature::neon:
        return "neon";
#endif
    }
    return "?";
}

// A feature as a target attribute names it (kernel_target).
inline const char *feature_target(Feature feature)
{
    switch (feature) {
#if defined(__x86_64__) || defined(__i386__)
    case Feature::ssse3:
        return "ssse3";
    case Feature::avx2:
        return "avx2";
    case Feature::avx512f:
        return "avx512f";
    case Feature::avx512bw:
        return "avx512bw";
    case Feature::avx512vbmi:
        return "avx512vbmi";
    case Feature::avx512vbmi2:
        return "avx512vbmi2";
    case Feature::bmi2:
        return "bmi2";
    case Feature::popcnt:
        return "popcnt";
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__s390x__)
    case Feature::vx:
        return "arch=z13";
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__arm__)
    case Feature::neon:
        return "fpu=neon";
#endif
    }
    return "?";
}

// Whether this processor has the feature. The compiler's test takes the
// feature's name only as a literal; elsewhere the kernel says, in the
// auxiliary vector.
inline bool feature_here(Feature feature)
{
    switch (feature) {
#if defined(__x86_64__) || defined(__i386__)
    case Feature::ssse3:
        return __builtin_cpu_supports("ssse3");
    case Feature::avx2:
        return __builtin_cpu_supports("avx2");
    case Feature::avx512f:
        return __builtin_cpu_supports("avx512f");
    case Feature::avx512bw:
        return __builtin_cpu_supports("avx512bw");
    case Feature::avx512vbmi:
        return __builtin_cpu_supports("avx512vbmi");
    case Feature::avx512vbmi2:
        return __builtin_cpu_supports("avx512vbmi2");
    case Feature::bmi2:
        return __builtin_cpu_supports("bmi2");
    case Feature::popcnt:
        return __builtin_cpu_supports("popcnt");
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__s390x__)
    case Feature::vx:
        return (getauxval(AT_HWCAP) & HWCAP_S390_VX) != 0;
#endif
#if defined(SPLIT_BUILDS_VECTORS) && defined(__arm__)
    case Feature::neon:
        return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#endif
    }
    return false;
}

inline bool kernel_runs_here(Kernel kernel)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#endif
    for (Feature feature : kernel_needs(kernel))
        if (!feature_here(feature))
            return false;
    return true;
}

// The fastest kernel this processor runs, chosen once at start-up.
inline Kernel best_kernel()
{
    Kernel best = Kernel::scalar;
    for (Kernel kernel : all_kernels)
        if (kernel_runs_here(kernel))
            best = kernel;
    return best;
}
