// SPDX-License-Identifier: MIT
// The sizes splitinput reads and splits in, in one place for the program,
// the tests and the benchmark.
#pragma once

#include "split_rule.h"

#include <cstddef>

// How much splitinput reads at a time, and the pieces it splits each read
// into, each piece's tokens written before the next is split; the tests and
// the benchmark feed the kernels the same way. The piece bounds the tokens
// buffer (twice a piece, for newlines only), and so resident memory. A read
// of 256 KiB split as one piece keeps the block and its output in a 1 MiB
// second-level cache together. Whole program on AMD EPYC Zen 5 (family 26,
// model 2, 1 MiB L2), 256 MiB in the page cache, against 1 MiB reads in
// 256 KiB pieces in the same shuffled rounds, pinned, three runs within
// 0.015 of each other: to /dev/null 0.95 on lines of numbers, 0.89 on one
// token, 0.96 on random bytes (built by clang, about 0.95, 0.90, 0.97 to
// its own 1 MiB reads); into a pipe 1.00, 0.97 and 1.00 with cat on
// the same processor, 0.98 to 1.01 with cat on another (within the noise
// there). Reads of 512 KiB came close (0.96, 0.88, 0.97) for more memory;
// 128 KiB reads were slower than 256 KiB to /dev/null (0.94 to 0.99 of 1
// MiB) and into a pipe on one processor (1.01 to 1.03), faster only into a
// pipe to another processor (0.94 to 0.97); 2 MiB was slower than 1 MiB
// (1.02 to 1.10). Output identical; peak resident memory on lines of
// numbers 2.6 MiB before, 1.9 MiB now. (On Zen 3 and Zen 4, when 1 MiB was
// chosen, 512 KiB to 2 MiB reads were fastest and 128 KiB the slowest; not
// measured again, nor on a processor with a 512 KiB L2.)
inline constexpr size_t split_block_size = size_t{256} << 10;
inline constexpr size_t split_piece_size = size_t{256} << 10;
static_assert(split_block_size % split_piece_size == 0);

// Where the tokens buffer starts, past the page boundary that follows the
// block buffer (which starts on a page). With both on page boundaries the
// kernel's loads of the input and its stores of the tokens fall at the
// same offsets within a page, which the processor takes for a conflict
// (4 KiB aliasing). Measured in the kernel benchmark at the program's
// layout (kernel_bench --benchmark_filter=offset), AMD EPYC Zen 4: at 2112
// bytes against 0, AVX-512 +14% on lines of about 1000 bytes and +4% on
// random bytes, AVX2 +10% and +3%, lines of numbers unchanged; 64 and
// 3072 did no better. (On Zen 5 the gain was larger: 16% on long lines.)
inline constexpr size_t split_tokens_offset = 2112;

// The program's one allocation for its two buffers: the block buffer at its
// start (page-aligned, since the system's copy into a buffer that starts
// part-way into a page is markedly slower on some processors: 1.7 times on
// Zen 4 at 16 bytes in, where malloc puts a large block), then the tokens
// buffer, room for a piece's output, `offset` bytes past the page boundary
// that follows the block. Sets *tokens to where that starts, and returns
// the allocation's size, in whole pages.
constexpr size_t split_buffers(size_t page, size_t *tokens, size_t offset = split_tokens_offset)
{
    *tokens = split_block_size + offset;
    return (*tokens + split_room(split_piece_size) + page - 1) / page * page;
}

// The output after which splitinput enlarges the caller's pipe, before the
// write that takes it past this; a promise of the manual's, whatever the
// read size.
inline constexpr size_t split_pipe_grows_past = size_t{1} << 20;

// A stretch at the start of a piece with no blank and no newline (part of
// one long token) goes out straight from the block when it is at least
// this long, where a write of its own costs less than copying it.
inline constexpr size_t split_plain_least = size_t{64} << 10;
