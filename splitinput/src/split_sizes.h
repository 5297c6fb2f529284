// SPDX-License-Identifier: MIT
// The sizes splitinput reads and splits in, in one place for the program,
// the tests and the benchmark.
#pragma once

#include "split_rule.h"

#include <cstddef>

// How much splitinput reads at a time, and the pieces it splits each read
// into, each piece's tokens written before the next is split; the tests and
// the benchmark feed the kernels the same way. Reads of 1 MiB cost the
// least time in the system (512 KiB to 2 MiB were fastest and 128 KiB the
// slowest, whole program, AMD EPYC Zen 3 and Zen 4). Pieces of 256 KiB keep
// the output buffer (twice a piece, for newlines only) small enough that
// resident memory stays under 3 MiB whatever the input.
inline constexpr size_t split_block_size = size_t{1} << 20;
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
