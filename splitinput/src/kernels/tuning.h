// SPDX-License-Identifier: MIT
// The kernels' tuning constants: the sizes and thresholds that choose each
// kernel's mode, each with how and where it was measured. They stand apart
// from the kernels' intrinsics so that the tests, which build their inputs
// from them to drive each kernel into each mode, can read them on any
// architecture: a retune then moves the tests with it, or fails their
// static_asserts when it leaves a mode they aim at unreachable.
#pragma once

// The table kernels (tables.h).
//
// The two modes, the same words as the AVX-512 kernel's. Clean-first:
// each step is stored as it is when clean (nothing dropped, nothing
// doubled), through the table when not; AVX2 also writes a step that drops
// nothing and holds one newline by itself. Branch-free: every step
// goes through the table, with no branch on cleanness. Lines of numbers hold
// a newline in nearly every step and stay branch-free; long tokens stay
// clean-first, which skips the table. Random bytes, clean in about four
// steps of five, seldom give three dirty ones in a row and so stay mostly
// clean-first.
//
// Dirty steps in a row that switch clean-first to branch-free.
// Measured with the clean-first threshold below, in the in-process benchmark
// on an AMD EPYC Zen 4 (AVX2 kernel): random bytes 7.9 GB/s, against 7.0
// with 2 and 4 and 7.9 with 4 and 2; the other inputs within 4% of each other.
inline constexpr unsigned table_kernels_to_branch_free = 3;
// Clean steps in a row that switch branch-free back to clean-first.
// Measured with the threshold above, as it says.
inline constexpr unsigned table_kernels_to_clean_first = 2;

// The vector kernel (vectors.h).
//
// The two modes, as the table kernels have them (tables.h): clean-first
// classes each step, stores a clean one as it is and puts the others
// through the table; branch-free puts every step through the table, the
// next one classed while the current one is written. Dirty steps in a row
// that switch clean-first to branch-free, and clean ones that switch back:
// the table kernels' values, measured there (AMD EPYC Zen 4, AVX2), and
// again with this kernel on an AMD EPYC Zen 5 (family 26), in the kernel
// benchmark: random bytes 8.2 GB/s, against 7.5 with 2 and 4 and 8.3 with
// 4 and 2; the other inputs within 3% of each other.
inline constexpr unsigned vector_kernel_to_branch_free = 3;
inline constexpr unsigned vector_kernel_to_clean_first = 2;

// The AVX-512 kernel (avx512.h).
//
// Steps run in chunks, each in one of two modes, the same words as the
// table kernels'. Clean-first: a clean step (nothing dropped, no newline) is
// stored as it is, a dirty one compressed. Branch-free: every step is
// compressed, with no branch on cleanness, which random bytes, dirty in
// about one step of five, mispredict badly (AMD EPYC Zen 4: 10.8 GB/s with
// the branch, 14.1 without).
//
// Steps in a chunk.
// Measured on AMD EPYC Zen 4, and kept on Zen 5.
inline constexpr unsigned avx512_chunk = 32;
// Dirty steps in a chunk that switch clean-first to branch-free.
// Measured: at 8, random bytes lost 24% (AMD EPYC Zen 5).
inline constexpr unsigned avx512_to_branch_free = 5;
// Dirty steps in a chunk at or under which branch-free switches back to
// clean-first.
// Measured: at 1, lines of about 1000 bytes lost 43% (AMD EPYC Zen 5).
inline constexpr unsigned avx512_to_clean_first = 3;
// A clean-first chunk starts pair by pair: two steps with no blank and no
// newline at all (a long token) are stored as they are after one test for
// both, until a pair fails it. The next chunk does the same if this one
// found a plain pair, and otherwise only one chunk in this many does, so
// that input without long tokens pays for one failed test in that many
// chunks.
// Measured: no figure for other values was recorded when it was chosen.
inline constexpr unsigned avx512_pairs_retry = 16;
// A branch-free chunk that follows a branch-free chunk with at most this
// many dirty steps inserts: a step that drops nothing and holds at most one
// newline (random bytes, lines of a few hundred bytes) takes the one vpermb
// of insert_step_avx512, and only the others are compressed. Lines of
// numbers, dirty in every step, never insert, since there the test alone
// cost 8%; nor does the first branch-free chunk after a clean-first one,
// since long lines (about 850 bytes), which go branch-free one chunk at a
// time, lost 7% when it did.
// Measured against always compressing, at the program's layout, AMD EPYC
// Zen 4: random bytes +20%, lines of 170 and 350 bytes +40%, the rest
// within 2%.
inline constexpr unsigned avx512_insert_dirty = 24;
