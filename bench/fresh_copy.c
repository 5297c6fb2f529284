/* SPDX-License-Identifier: MIT */
/* The floor under echoinput, in one process: the best time of reading the
 * file through one small buffer (cat's way), of reading it whole into fresh
 * memory (echoinput's way: huge pages, one copy), and of mapping it
 * privately and making the mapping resident. Prints the last two as
 * multiples of the first. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double through_buffer(int fd)
{
    static char buffer[128 << 10];
    lseek(fd, 0, SEEK_SET);
    double start = now();
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    return now() - start;
}

static double into_fresh_memory(int fd, size_t size)
{
    size_t huge = (size_t)2 << 20, room = (size + 1 + huge - 1) / huge * huge, used = 0;
    lseek(fd, 0, SEEK_SET);
    double start = now();
    char *p = mmap(NULL, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        exit(1);
    madvise(p, room, MADV_HUGEPAGE);
    ssize_t n;
    while ((n = read(fd, p + used, huge)) > 0)
        used += (size_t)n;
    double elapsed = now() - start;
    munmap(p, room);
    return elapsed;
}

static double mapped_resident(int fd, size_t size)
{
    double start = now();
    char *p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED)
        exit(1);
    double elapsed = now() - start;
    munmap(p, size);
    return elapsed;
}

int main(int argc, char **argv)
{
    struct stat st;
    int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        fprintf(stderr, "usage: fresh_copy FILE (not empty)\n");
        return 2;
    }
    double buffer = 1e9, fresh = 1e9, mapped = 1e9;
    for (int round = 0; round < 7; ++round) {
        double t = through_buffer(fd);
        buffer = t < buffer ? t : buffer;
        t = into_fresh_memory(fd, (size_t)st.st_size);
        fresh = t < fresh ? t : fresh;
        t = mapped_resident(fd, (size_t)st.st_size);
        mapped = t < mapped ? t : mapped;
    }
    printf("%.2f %.2f\n", fresh / buffer, mapped / buffer);
    return 0;
}
