// SPDX-License-Identifier: MIT
// Inputs that put the kernels into each of their modes, built from the
// kernels' own tuning constants (kernels/tuning.h): a retune moves them
// with it, and one that leaves a mode out of their reach fails a
// static_assert here instead of quietly leaving the mode untested. The
// kernel tests and the kernel fuzzer start their inputs with them.
#pragma once

#include "kernels/tuning.h"

#include <algorithm>
#include <cstddef>
#include <string>

// A kernel's step, the unit of its modes.
inline constexpr size_t kernel_step = 64;

// A step that is clean: words apart by single blanks, nothing dropped and
// no newline, so that it is its own output with its blanks as newlines.
inline std::string clean_step()
{
    std::string step;
    for (size_t k = 0; k < kernel_step; ++k)
        step += k % 9 == 8 ? ' ' : (char)('a' + k % 26);
    return step;
}

// A step that is dirty but drops nothing: one newline among token bytes,
// which the AVX-512 kernel, when inserting, writes without compressing.
inline std::string lined_step()
{
    std::string step(kernel_step, 'x');
    step[40] = '\n';
    return step;
}

// count steps, of which every count / dirty-th (dirty of them, spread
// evenly from the first) is `dirty_kind` and the rest plain token bytes.
inline std::string steps_with_dirty(size_t count, size_t dirty, const std::string &dirty_kind)
{
    std::string input;
    for (size_t k = 0; k < count; ++k)
        input += dirty > 0 && k % (count / dirty) == 0 && k / (count / dirty) < dirty
                     ? dirty_kind
                     : std::string(kernel_step, 'x');
    return input;
}

// Dirty steps per chunk that take an AVX-512 clean-first chunk to
// branch-free, keep a branch-free one there, and let the next insert.
inline constexpr size_t avx512_inserting_dirty =
    std::max<size_t>(avx512_to_branch_free, avx512_to_clean_first + 1);
static_assert(avx512_inserting_dirty <= avx512_insert_dirty &&
                  avx512_inserting_dirty <= avx512_chunk,
              "no count of dirty steps in a chunk takes the AVX-512 kernel into inserting");

// The ways an input may start, each leaving the kernels in a mode of their
// own at its end (a step boundary, after a token byte).
enum class LeadIn {
    none,                // every kernel starts clean-first
    table_branch_free,   // dirty steps in a row: the table and vector kernels go branch-free
    avx512_branch_free,  // a chunk dirty enough: the AVX-512 kernel goes branch-free
    avx512_inserting,    // two such chunks: the AVX-512 kernel then inserts
};
inline constexpr LeadIn all_lead_ins[] = {LeadIn::none, LeadIn::table_branch_free,
                                          LeadIn::avx512_branch_free, LeadIn::avx512_inserting};

inline std::string lead_in(LeadIn kind)
{
    std::string dropping(kernel_step, 'x');
    dropping[10] = dropping[11] = ' ';
    switch (kind) {
    case LeadIn::none:
        break;
    case LeadIn::table_branch_free: {
        size_t dirty = std::max(table_kernels_to_branch_free, vector_kernel_to_branch_free);
        return steps_with_dirty(dirty, dirty, dropping);
    }
    case LeadIn::avx512_branch_free:
        return steps_with_dirty(avx512_chunk, avx512_to_branch_free, dropping);
    case LeadIn::avx512_inserting:
        return steps_with_dirty(avx512_chunk, avx512_inserting_dirty, lined_step()) +
               steps_with_dirty(avx512_chunk, avx512_inserting_dirty, lined_step());
    }
    return "";
}
