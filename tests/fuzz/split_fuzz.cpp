// SPDX-License-Identifier: MIT
// Every kernel this processor runs, and the scalar loop, over the same input
// cut into blocks where the fuzzer chooses, against the rule stated per line;
// and every kernel's plain stretch against a byte-by-byte search. The input
// opens with a lead-in of the fuzzer's choice that leaves the kernels in one
// of their modes, so that what follows meets each mode within a short input
// (the AVX-512 kernel first inserts after two chunks, 4 KiB).
#include "kernel_modes.h"
#include "split.h"
#include "split_feed.h"
#include "tokens.h"

#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::string input = lead_in(provider.PickValueInArray(all_lead_ins));
    // The cuts fall past the lead-in, in what the fuzzer wrote.
    std::vector<size_t> cuts;
    size_t at = input.size();
    for (size_t count = provider.ConsumeIntegralInRange<size_t>(0, 8); count > 0; --count)
        cuts.push_back(at += provider.ConsumeIntegralInRange<size_t>(0, 200));
    input += provider.ConsumeRemainingBytesAsString();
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
