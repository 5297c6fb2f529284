/* SPDX-License-Identifier: MIT */
/* splitinput's reads alone, for the floor under it: input.txt read in
 * blocks of 1 MiB into a page-aligned buffer, as splitinput reads it, and
 * nothing written. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    size_t block = (size_t)1 << 20;
    void *buffer = aligned_alloc((size_t)sysconf(_SC_PAGESIZE), block);
    int fd = open("input.txt", O_RDONLY);
    if (buffer == NULL || fd < 0) {
        perror("read_only");
        return 1;
    }
    ssize_t n;
    while ((n = read(fd, buffer, block)) > 0) {
    }
    if (n < 0) {
        perror("read_only");
        return 1;
    }
    return 0;
}
