// SPDX-License-Identifier: MIT
// One kernel over one of the kernel benchmark's inputs, 256 KiB of it in
// one piece, for counting under qemu the instructions it executes
// (bench/instructions.py): run with "none" it does all but the split, so
// that the difference of two counts is the kernel's alone.
//
//   instructions KERNEL INPUT   KERNEL: none, scalar, words32 or words64;
//                               INPUT: 0 to 4, as in kernel_bench
#include "number_lines.h"
#include "split.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

static constexpr size_t size = size_t{256} << 10;

static std::string input(int kind)
{
    if (kind <= 2) {
        const unsigned counts[][3] = {{1, 9, 3}, {1, 9, 1}, {160, 180, 1}};
        std::string text = number_lines(size, (unsigned)kind + 1, counts[kind][0], counts[kind][1],
                                        counts[kind][2]);
        text.resize(size);
        return text;
    }
    std::mt19937 rng(5);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = kind == 3 ? (char)('0' + rng() % 10) : (char)(rng() & 0xff);
    return bytes;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::string text = input(atoi(argv[2]));
    std::vector<unsigned char> in(text.begin(), text.end()), out(split_room(size));
    bool in_token = false;
    size_t n = 0;
    if (strcmp(argv[1], "scalar") == 0)
        n = split_scalar(in.data(), size, out.data(), &in_token);
    else if (strcmp(argv[1], "words32") == 0)
        n = split_words_as<uint32_t>(in.data(), size, out.data(), &in_token);
    else if (strcmp(argv[1], "words64") == 0)
        n = split_words_as<uint64_t>(in.data(), size, out.data(), &in_token);
    else if (strcmp(argv[1], "none") != 0)
        return 2;
    printf("%zu\n", n);
    return 0;
}
