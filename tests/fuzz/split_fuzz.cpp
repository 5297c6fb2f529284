// SPDX-License-Identifier: MIT
// Every kernel this processor runs, and the scalar loop, over the same input
// cut into blocks where the fuzzer chooses, against the rule stated per line.
#include "split_blocks.h"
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
    for (KernelHere k : kernels_here())
        if (split_in_blocks(k.kernel, input, cuts) != expected)
            __builtin_trap();
    return 0;
}
