// SPDX-License-Identifier: MIT
// Every splitting kernel this processor runs, in one process, on the kinds
// of input that matter, at the program's own layout: each block of a read
// (split_block_size) is copied, untimed, into a page-aligned block buffer as
// a read would, and split in the program's pieces into the tokens buffer at
// the program's offset from a page. The blocks are all different, so that
// the branch predictor cannot learn one. memcpy of the same pieces into the
// same place is the yardstick. Throughput is input bytes per second; where
// the processor's cycle counter can be read (perf_event_open), cycles per 64
// input bytes are given too.
//
//   kernel_bench                          every kernel, every input
//   kernel_bench --benchmark_filter=offset  the tokens buffer at other offsets
#include "inputs.h"
#include "split.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

static constexpr size_t data_size = size_t{16} << 20;  // 64 distinct blocks

static const std::string &input(int kind)
{
    static const std::string inputs[] = {bench_input(0, data_size), bench_input(1, data_size),
                                         bench_input(2, data_size), bench_input(3, data_size),
                                         bench_input(4, data_size)};
    static_assert(sizeof inputs / sizeof *inputs == bench_input_kinds);
    return inputs[kind];
}

// The program's two buffers, laid out as it lays them out, but with the
// tokens buffer `offset` bytes past a page.
struct Layout {
    unsigned char *base, *block, *tokens;
};

static Layout layout(size_t offset)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE), tokens = 0;
    size_t size = split_buffers(page, &tokens, offset);
    auto *base = static_cast<unsigned char *>(aligned_alloc(page, size));
    if (base == nullptr)
        abort();
    memset(base, 0, size);
    return {base, base, base + tokens};
}

// The processor's cycle counter for this thread, or -1 where there is none
// (a virtual machine, or perf_event_paranoid).
static int cycle_counter()
{
    struct perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
}

// Runs `work` over every block of the input, each copied first into the
// block buffer untimed, and reports bytes per second and, where the counter
// can be read, cycles per 64 bytes.
template <typename Work>
static void over_blocks(benchmark::State &state, const Layout &at, Work work)
{
    const std::string &data = input((int)state.range(0));
    int counter = cycle_counter();
    long long cycles = 0;
    for (auto _ : state) {
        for (size_t from = 0; from < data.size(); from += split_block_size) {
            state.PauseTiming();
            memcpy(at.block, data.data() + from, split_block_size);
            state.ResumeTiming();
            if (counter >= 0) {
                ioctl(counter, PERF_EVENT_IOC_RESET, 0);
                ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
            }
            work(at);
            if (counter >= 0) {
                ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
                long long n = 0;
                if (read(counter, &n, sizeof n) == (ssize_t)sizeof n)
                    cycles += n;
            }
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * data.size()));
    state.SetLabel(bench_input_names[state.range(0)]);
    if (counter >= 0) {
        state.counters["cycles_per_64B"] =
            (double)cycles * 64 / ((double)state.iterations() * (double)data.size());
        close(counter);
    }
}

static void split(benchmark::State &state, Kernel kernel, size_t offset)
{
    Layout at = layout(offset);
    over_blocks(state, at, [kernel](const Layout &l) {
        bool in_token = false;
        for (size_t piece = 0; piece < split_block_size; piece += split_piece_size) {
            size_t n = split_piece(kernel, l.block + piece, split_piece_size, l.tokens, &in_token);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
        }
    });
    free(at.base);
}

// The byte loop and the word kernel's forms, each its own function starting
// on 64 bytes, so that where their loops land does not move with the code
// around them; identical byte loops measured up to 2 times apart by where
// they landed (AMD EPYC Zen 5). The byte loop runs at two places, the
// second 32 bytes on, so that a result that hangs on placement shows.
#define ALIGNED_ENTRY __attribute__((noinline, aligned(64)))

ALIGNED_ENTRY static size_t
scalar_at_0(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    return split_scalar(in, n, out, in_token);
}

ALIGNED_ENTRY static size_t
scalar_at_32(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile(".nops 32");
#endif
    return split_scalar(in, n, out, in_token);
}

template <typename Word, bool fill_by_words>
ALIGNED_ENTRY static size_t
words_aligned(const unsigned char *in, size_t n, unsigned char *out, bool *in_token)
{
    return split_words_as<Word, fill_by_words>(in, n, out, in_token);
}

using Split = size_t (*)(const unsigned char *, size_t, unsigned char *, bool *);

static void split_by(benchmark::State &state, Split kernel)
{
    Layout at = layout(split_tokens_offset);
    over_blocks(state, at, [kernel](const Layout &l) {
        bool in_token = false;
        for (size_t piece = 0; piece < split_block_size; piece += split_piece_size) {
            size_t n = kernel(l.block + piece, split_piece_size, l.tokens, &in_token);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
        }
    });
    free(at.base);
}

static void copy(benchmark::State &state)
{
    Layout at = layout(split_tokens_offset);
    over_blocks(state, at, [](const Layout &l) {
        for (size_t piece = 0; piece < split_block_size; piece += split_piece_size) {
            memcpy(l.tokens, l.block + piece, split_piece_size);
            benchmark::ClobberMemory();
        }
    });
    free(at.base);
}

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("memcpy", copy)->DenseRange(0, 4);
    for (Kernel kernel : all_kernels)
        if (kernel_runs_here(kernel))
            benchmark::RegisterBenchmark(kernel_name(kernel), split, kernel, split_tokens_offset)
                ->DenseRange(0, 4);
    const std::pair<const char *, Split> placed[] = {
        {"placed/scalar_at_0", scalar_at_0},
        {"placed/scalar_at_32", scalar_at_32},
        {"placed/words64", words_aligned<uint64_t, words_fill_by_words>},
        {"placed/words32", words_aligned<uint32_t, words_fill_by_words>},
        {"placed/words64_other_store", words_aligned<uint64_t, !words_fill_by_words>},
        {"placed/words32_other_store", words_aligned<uint32_t, !words_fill_by_words>},
    };
    for (const auto &[name, kernel] : placed)
        benchmark::RegisterBenchmark(name, split_by, kernel)->DenseRange(0, 4);
    // The tokens buffer at other offsets from a page, on the inputs where
    // the stores are densest, for choosing split_tokens_offset.
    for (Kernel kernel : all_kernels)
        if (kernel != Kernel::scalar && kernel_runs_here(kernel))
            for (size_t offset : {0, 64, 1024, 2048, 2112, 3072})
                benchmark::RegisterBenchmark(
                    ("offset" + std::to_string(offset) + "/" + kernel_name(kernel)).c_str(), split,
                    kernel, offset)
                    ->Arg(0)
                    ->Arg(2)
                    ->Arg(4);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
