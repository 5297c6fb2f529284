// SPDX-License-Identifier: MIT
// splitinput's reads alone, for the floor under it: input.txt read block by
// block into a page-aligned buffer as splitinput reads it, and nothing
// written. "read_only copy" also copies each piece of a block to where
// splitinput puts its tokens and writes it to standard output: splitinput
// with a kernel as fast as memcpy, the least any kernel that copies its
// output could cost.
#include "split_sizes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    bool copy = argc > 1 && strcmp(argv[1], "copy") == 0;
    size_t page = (size_t)sysconf(_SC_PAGESIZE), tokens_at = 0;
    size_t size = split_buffers(page, &tokens_at);
    auto *block = static_cast<unsigned char *>(aligned_alloc(page, size));
    unsigned char *tokens = block + tokens_at;
    int fd = open("input.txt", O_RDONLY);
    if (block == nullptr || fd < 0) {
        perror("read_only");
        return 1;
    }
    ssize_t n;
    while ((n = read(fd, block, split_block_size)) > 0) {
        for (size_t at = 0; copy && at < (size_t)n; at += split_piece_size) {
            size_t take = (size_t)n - at < split_piece_size ? (size_t)n - at : split_piece_size;
            memcpy(tokens, block + at, take);
            if (write(STDOUT_FILENO, tokens, take) != (ssize_t)take) {
                perror("read_only");
                return 1;
            }
        }
    }
    if (n < 0) {
        perror("read_only");
        return 1;
    }
    return 0;
}
