// SPDX-License-Identifier: MIT
// Every kernel this processor runs, and the scalar loop, over the same input
// cut into blocks where the fuzzer chooses, against the rule stated per line;
// and every kernel's plain stretch against a byte-by-byte search.
#include "split.h"
#include "split_feed.h"
#include "tokens.h"

#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::vector<size_t> cuts;
    size_t at = 0;
    for (size_t count = provider.ConsumeIntegralInRange<size_t>(0, 8); count > 0; --count)
        cuts.push_back(at += provider.ConsumeIntegralInRange<size_t>(0, 200));
    std::string input = provider.ConsumeRemainingBytesAsString();
    std::string expected = tokens_by_line(input);
    size_t low = 0;
    while (low < input.size() && (unsigned char)input[low] > ' ')
        ++low;
    size_t plain = low / 64 * 64;
    for (Kernel kernel : all_kernels) {
        if (!kernel_runs_here(kernel))
            continue;
        auto split = [kernel](const unsigned char *in, size_t n, unsigned char *out,
                              bool *in_token) { return split_piece(kernel, in, n, out, in_token); };
        if (split_fed_in_blocks(split, input, cuts) != expected)
            __builtin_trap();
        auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
        if (split_plain(kernel, bytes, input.size()) != plain)
            __builtin_trap();
    }
    return 0;
}
