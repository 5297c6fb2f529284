// SPDX-License-Identifier: MIT
// What bench/counts.py runs under qemu-user with bench/count_plugin.so:
// one kernel of the registry on one of the kernel benchmark's inputs, at
// the program's layout, each block of a read copied into the page-aligned
// block buffer and split in the program's pieces into the tokens buffer.
// Only the kernel's work is counted: each piece's split_piece call stands
// between the two marker calls the plugin watches for, and the input's
// making, the copies and the check of the output stand outside them.
// The kernel "none" splits nothing between the same markers, which counts
// what the markers themselves cost. "words64" and "words32" are the word
// kernel in either word, on every architecture whether or not the registry
// takes it there, for the counts that decide where it does.
//
//   kernel_count --list              every kernel of the registry, runs or not,
//                                    and close's system call number here
//   kernel_count KERNEL INPUT [MIB]  prints the bytes split, the output's length, a
//                                    hash of it, and the pieces it was split in
#include "inputs.h"
#include "split.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

// The plugin's markers: close() of descriptors no process has open, which
// fails at once and reaches the plugin's system-call hook.
static constexpr int count_start = 0x6b636e74;
static constexpr int count_stop = 0x6b636e75;

static uint64_t fnv1a(uint64_t hash, const unsigned char *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3;
    return hash;
}

static int usage()
{
    fputs("usage: kernel_count --list | kernel_count KERNEL|none INPUT [MIB]\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (Kernel kernel : all_kernels)
            printf("%s %s\n", kernel_name(kernel), kernel_runs_here(kernel) ? "runs" : "absent");
        printf("words64 runs\nwords32 runs\n");
        printf("close %ld\n", (long)SYS_close);
        return 0;
    }
    if (argc < 3 || argc > 4)
        return usage();
    bool none = strcmp(argv[1], "none") == 0;
    int word_bytes = strcmp(argv[1], "words64") == 0 ? 8 : strcmp(argv[1], "words32") == 0 ? 4 : 0;
    Kernel kernel = Kernel::scalar;
    bool known = none || word_bytes != 0;
    for (Kernel k : all_kernels)
        if (strcmp(argv[1], kernel_name(k)) == 0)
            kernel = k, known = true;
    int kind = 0;
    while (kind < bench_input_kinds && strcmp(argv[2], bench_input_names[kind]) != 0)
        ++kind;
    size_t mib = argc == 4 ? strtoul(argv[3], nullptr, 10) : 16;
    if (!known || kind == bench_input_kinds || mib == 0)
        return usage();
    if (!none && word_bytes == 0 && !kernel_runs_here(kernel)) {
        fprintf(stderr, "kernel_count: this processor cannot run %s\n", argv[1]);
        return 1;
    }

    std::string data = bench_input(kind, mib << 20);
    size_t page = (size_t)sysconf(_SC_PAGESIZE), tokens = 0;
    size_t size = split_buffers(page, &tokens);
    auto *base = static_cast<unsigned char *>(aligned_alloc(page, size));
    if (base == nullptr)
        return 1;
    memset(base, 0, size);
    unsigned char *block = base, *out = base + tokens;

    // The program splits pieces of a length it learns as it reads: the
    // compiler must not fold this one into the kernel.
    size_t piece_size = split_piece_size;
    asm volatile("" : "+r"(piece_size));
    uint64_t hash = 0xcbf29ce484222325, written = 0, pieces = 0;
    bool in_token = false;
    for (size_t from = 0; from < data.size(); from += split_block_size) {
        memcpy(block, data.data() + from, split_block_size);
        for (size_t piece = 0; piece < split_block_size; piece += split_piece_size) {
            size_t n = 0;
            close(count_start);
            // Nothing of the split moves across the markers.
            asm volatile("" : : : "memory");
            if (word_bytes == 8)
                n = split_words_as<uint64_t>(block + piece, piece_size, out, &in_token);
            else if (word_bytes == 4)
                n = split_words_as<uint32_t>(block + piece, piece_size, out, &in_token);
            else if (!none)
                n = split_piece(kernel, block + piece, piece_size, out, &in_token);
            asm volatile("" : "+r"(n) : : "memory");
            close(count_stop);
            hash = fnv1a(hash, out, n);
            written += n;
            ++pieces;
        }
    }
    printf("%zu %llu %016llx %llu\n", data.size(), (unsigned long long)written,
           (unsigned long long)hash, (unsigned long long)pieces);
    free(base);
    return 0;
}
