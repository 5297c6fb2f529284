// SPDX-License-Identifier: MIT
// splitinput: write the blank-separated tokens of ./input.txt one per line,
// streaming through two fixed buffers whatever the size of the input.

#include "split.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

static ssize_t read_some(int fd, unsigned char *buffer, size_t size)
{
    ssize_t n;
    do
        n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// A caller may hand over a non-blocking descriptor; its flags belong to the
// open file the caller shares, so instead of clearing O_NONBLOCK this waits
// until the reader makes room. A descriptor without the flag that answers
// EAGAIN all the same (a misbehaving file system can) would seem writable at
// once and be retried for ever, so there EAGAIN stays the error it is.
// Returns 0, or the errno that ends the write.
static int wait_writable(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || !(flags & O_NONBLOCK))
        return EAGAIN;
    struct pollfd p = {fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

// A message socket (datagram or sequenced packets) refuses with EMSGSIZE any
// message larger than its send buffer. Halving what goes in one call, down
// to a page, finds a size it takes; returns 0 when there is none smaller.
static size_t smaller_message(size_t size)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return size <= page ? 0 : size / 2 > page ? size / 2 : page;
}

// Sends data[0, length) to fd and returns 0 or the errno of the first
// failed call. A call that accepts nothing would never finish, so it counts
// as an I/O error.
static int write_all(int fd, const unsigned char *data, size_t length)
{
    size_t sent = 0, most = length;
    while (sent < length) {
        size_t want = length - sent < most ? length - sent : most;
        ssize_t n = write(fd, data + sent, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int err = wait_writable(fd);
            if (err != 0)
                return err;
            continue;
        }
        if (n < 0 && errno == EMSGSIZE && smaller_message(want) != 0) {
            most = smaller_message(want);
            continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        sent += (size_t)n;
    }
    return 0;
}

// "what: description\n" on standard error, built whole so that it goes out
// in one write; returns the exit status 1.
static int fail(const char *what, const char *description)
{
    size_t what_length = strlen(what), description_length = strlen(description);
    char line[512];
    // A line counted by its length and written by it, never read as a
    // C string: it needs no terminating NUL.
    // NOLINTBEGIN(bugprone-not-null-terminated-result)
    if (what_length + description_length + 3 > sizeof line)
        description_length = sizeof line - 3 - what_length;
    memcpy(line, what, what_length);
    memcpy(line + what_length, ": ", 2);
    memcpy(line + what_length + 2, description, description_length);
    line[what_length + 2 + description_length] = '\n';
    // NOLINTEND(bugprone-not-null-terminated-result)
    write_all(STDERR_FILENO, (const unsigned char *)line, what_length + description_length + 3);
    return 1;
}

// With standard output closed, open would hand out descriptor 1: the input
// would pass for its own output, and the tokens would be written to it. So it
// moves above the standard three, which fails only under a descriptor limit
// of 3 or less (fcntl reports a bad argument; the cause is the limit). As
// descriptor 0 or 2 it is harmless, being open only for reading, and stays:
// a closed standard input or error must not make a run fail.
// A terminal must not become the controlling terminal of a program that
// leads its own session: a hang-up would then kill it without a word,
// where it is a read error like any other.
static int open_input(const char *filename)
{
    int fd = open(filename, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd == STDOUT_FILENO) {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        int err = errno == EINVAL ? EMFILE : errno;
        close(fd);
        errno = err;
        fd = high;
    }
    return fd;
}

// "splitinput >> input.txt" would read its own output back and never end;
// "1<> input.txt" would overwrite what it has yet to read.
static bool output_is_input(int input, int output)
{
    struct stat in, out;
    return fstat(input, &in) == 0 && fstat(output, &out) == 0 && S_ISREG(in.st_mode) &&
           S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino &&
           in.st_size > 0;
}

// A pipe holds 64 KiB by default; one that holds a whole block's output
// lets its reader take it in fewer wake-ups. The size belongs to the
// caller's pipe, outlives this run and counts against the user's pipe
// quota above the default, so it is asked for only once the output has
// proved large (past split_pipe_grows_past), at most 1 MiB and never
// smaller than the pipe is. The system may refuse any size: that is fine.
static void enlarge_pipe(int fd)
{
    int held = fcntl(fd, F_GETPIPE_SZ);
    if (held < 0)
        return;
    for (int size = 1 << 20; size > held; size /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0)
            return;
}

// Writes a piece's tokens. The pipe may grow before the write that takes
// the whole output past split_pipe_grows_past (1 MiB); *written counts the
// output only until then, so that it cannot wrap on a 32-bit system.
static int send_tokens(int out, const unsigned char *tokens, size_t produced, size_t *written)
{
    if (*written <= split_pipe_grows_past && *written + produced > split_pipe_grows_past)
        enlarge_pipe(out);
    if (*written <= split_pipe_grows_past)
        *written += produced;
    return write_all(out, tokens, produced);
}

// Splits a piece and writes its tokens. A long stretch at its start with no
// blank and no newline is bytes of one token, its own output: it goes out
// straight from the block, as cat would send it, since copying it costs
// about as much again as reading it, and only the rest is split.
static int send_piece(Kernel kernel, int out, const unsigned char *piece, size_t length,
                      unsigned char *tokens, bool *in_token, size_t *written)
{
    size_t plain = split_plain(kernel, piece, length);
    if (plain >= split_plain_least) {
        int err = send_tokens(out, piece, plain, written);
        if (err != 0)
            return err;
        *in_token = true;
        piece += plain;
        length -= plain;
    }
    size_t produced = split_piece(kernel, piece, length, tokens, in_token);
    return send_tokens(out, tokens, produced, written);
}

// Streams the tokens of file to out: each block read goes into block, and
// each piece of it is split into tokens and written before the next, so a
// slowly fed FIFO shows every line as soon as it arrives. Returns the exit
// status.
static int split_stream(int file, int out, unsigned char *block, unsigned char *tokens)
{
    Kernel kernel = best_kernel();
    bool in_token = false;
    size_t written = 0;
    for (;;) {
        ssize_t n = read_some(file, block, split_block_size);
        if (n < 0)
            return fail("Error reading file", strerror(errno));
        if (n == 0)
            break;
        for (size_t at = 0; at < (size_t)n; at += split_piece_size) {
            size_t take = (size_t)n - at < split_piece_size ? (size_t)n - at : split_piece_size;
            int err = send_piece(kernel, out, block + at, take, tokens, &in_token, &written);
            if (err != 0)
                return fail("Error writing output", strerror(err));
        }
    }
    int err = send_tokens(out, tokens, split_end(in_token, tokens), &written);
    if (err != 0)
        return fail("Error writing output", strerror(err));
    // Some file systems report a failed write only when the file closes, so
    // out is closed here once something went to it.
    if (written > 0 && close(out) != 0 && errno != EINTR)
        return fail("Error writing output", strerror(errno));
    return 0;
}

#ifndef SPLITINPUT_NO_MAIN
int main()
{
    char filename[] = "input.txt";
    // One allocation for the block and the tokens (split_sizes.h says where
    // each starts, and why).
    size_t page = (size_t)sysconf(_SC_PAGESIZE), tokens = 0;
    size_t size = split_buffers(page, &tokens);
    auto *buffer = static_cast<unsigned char *>(aligned_alloc(page, size));
    if (buffer == nullptr)
        return fail("Error allocating buffers", strerror(ENOMEM));

    int status;
    int file = open_input(filename);
    if (file < 0)
        status = fail("Error opening file", strerror(errno));
    else if (output_is_input(file, STDOUT_FILENO))
        status = fail("Error writing output", "input file is output file");
    else
        status = split_stream(file, STDOUT_FILENO, buffer, buffer + tokens);

    if (file >= 0)
        close(file);
    free(buffer);
    return status;
}
#endif
