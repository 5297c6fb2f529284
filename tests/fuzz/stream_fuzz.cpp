// SPDX-License-Identifier: MIT
// splitinput's whole streaming loop (read, split, write, close) on an input
// that arrives in pieces whose sizes the fuzzer chooses, against the rule
// stated per line. The input is either a regular file (a memfd), read a
// whole block at a time, so that a large input meets the loop's block and
// piece boundaries, or a sequenced-packet socket, each of whose pieces is
// one packet, so that each read returns exactly one piece; a second thread
// sends them while the loop reads, since the socket holds far less than a
// large input.
#define SPLITINPUT_NO_MAIN
// The program's helpers that this file does not call are unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "../../splitinput/src/main.cpp"
#pragma GCC diagnostic pop

#include "tokens.h"

#include <cstdint>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/socket.h>

#include <fuzzer/FuzzedDataProvider.h>

static std::string read_back(int fd)
{
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, (size_t)n);
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::vector<size_t> pieces;
    for (size_t count = provider.ConsumeIntegralInRange<size_t>(0, 16); count > 0; --count)
        pieces.push_back(provider.ConsumeIntegralInRange<size_t>(1, 300));

    bool from_file = provider.ConsumeBool();
    std::string input = provider.ConsumeRemainingBytesAsString();

    int fds[2];
    bool sent = true;
    std::thread sender;
    if (from_file) {
        fds[0] = memfd_create("input", MFD_CLOEXEC);
        fds[1] = -1;
        if (fds[0] < 0 || write(fds[0], input.data(), input.size()) != (ssize_t)input.size() ||
            lseek(fds[0], 0, SEEK_SET) != 0)
            __builtin_trap();
    } else {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            __builtin_trap();
        // An empty packet would read as the end of the input, so none is
        // sent; what the chosen pieces leave goes in pieces of at most 4 KiB.
        sender = std::thread([&] {
            for (size_t at = 0, i = 0; at < input.size(); ++i) {
                size_t piece = std::min(i < pieces.size() ? pieces[i] : 4096, input.size() - at);
                if (send(fds[1], input.data() + at, piece, MSG_NOSIGNAL) != (ssize_t)piece) {
                    sent = false;
                    break;
                }
                at += piece;
            }
            close(fds[1]);
        });
    }

    int out = memfd_create("tokens", MFD_CLOEXEC);
    int kept = dup(out);  // the loop closes out once it has written
    // The program's own layout.
    size_t page = (size_t)sysconf(_SC_PAGESIZE), tokens_at = 0;
    auto *buffer =
        static_cast<unsigned char *>(aligned_alloc(page, split_buffers(page, &tokens_at)));
    if (out < 0 || kept < 0 || buffer == nullptr)
        __builtin_trap();
    int status = split_stream(fds[0], out, buffer, buffer + tokens_at);
    if (sender.joinable())
        sender.join();
    std::string tokens = read_back(kept);
    if (!sent || status != 0 || tokens != tokens_by_line(input))
        __builtin_trap();
    if (tokens.empty())
        close(out);
    free(buffer);
    close(kept);
    close(fds[0]);
    return 0;
}
