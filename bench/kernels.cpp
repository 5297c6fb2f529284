// SPDX-License-Identifier: MIT
// Every splitting kernel this processor runs, in one process, on the kinds
// of input that matter, fed in blocks of the program's read size; memcpy of
// the same blocks is the yardstick. Throughput is input bytes per second.
#include "split.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

static constexpr size_t block = split_piece_size;  // what the program splits at a time
static constexpr size_t data_size = size_t{8} << 20;  // far more than a predictor learns

// Lines of `count` numbers of 1 to 6 digits, `gap` blanks apart.
static std::string number_lines(unsigned min_count, unsigned max_count, unsigned max_gap,
                                unsigned seed)
{
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < data_size) {
        unsigned count = min_count + rng() % (max_count - min_count + 1);
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0)
                text.append(1 + rng() % max_gap, ' ');
            text += std::to_string(rng() % 1000000).substr(0, 1 + rng() % 6);
        }
        text += '\n';
    }
    text.resize(data_size);
    return text;
}

static std::string random_bytes(bool token_bytes_only)
{
    std::mt19937 rng(5);
    std::string bytes(data_size, '\0');
    for (char &c : bytes)
        c = token_bytes_only ? (char)('0' + rng() % 10) : (char)(rng() & 0xff);
    return bytes;
}

static const std::string &input(int kind)
{
    static const std::string inputs[] = {
        number_lines(1, 9, 3, 1),       // lines of numbers
        number_lines(1, 9, 1, 2),       // the same, single blanks
        number_lines(160, 180, 1, 3),   // lines of about 1000 bytes
        random_bytes(true),             // one token
        random_bytes(false),            // random bytes
    };
    return inputs[kind];
}

static const char *const input_names[] = {"number_lines", "single_blanks", "long_lines",
                                          "one_token", "random_bytes"};

static void split(benchmark::State &state, Kernel kernel)
{
    const std::string &data = input((int)state.range(0));
    std::vector<unsigned char> out(split_room(block));
    for (auto _ : state) {
        bool in_token = false;
        for (size_t at = 0; at < data.size(); at += block) {
            size_t n = split_block(kernel, (const unsigned char *)data.data() + at, block,
                                   out.data(), &in_token);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * data.size()));
    state.SetLabel(input_names[state.range(0)]);
}

static void copy(benchmark::State &state)
{
    const std::string &data = input((int)state.range(0));
    std::vector<unsigned char> out(block);
    for (auto _ : state) {
        for (size_t at = 0; at < data.size(); at += block) {
            memcpy(out.data(), data.data() + at, block);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * data.size()));
    state.SetLabel(input_names[state.range(0)]);
}

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("memcpy", copy)->DenseRange(0, 4);
    for (Kernel kernel : all_kernels)
        if (kernel_runs_here(kernel))
            benchmark::RegisterBenchmark(kernel_name(kernel), split, kernel)->DenseRange(0, 4);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
