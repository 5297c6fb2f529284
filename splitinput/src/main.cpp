// splitinput: write the blank-separated tokens of ./input.txt one per line,
// streaming through two fixed buffers whatever the size of the input.

#include "split.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Large enough that a system call moves a good deal of data, small enough
// that input and output blocks stay in the processor's cache.
static constexpr size_t block_size = size_t{128} << 10;

// "what: description\n" on standard error, in one write; returns status 1.
static int fail(const char *what, int err)
{
    const char *description = strerror(err);
    size_t what_length = strlen(what), description_length = strlen(description);
    char line[512];
    if (what_length + description_length + 3 > sizeof line)
        description_length = sizeof line - 3 - what_length;
    memcpy(line, what, what_length);
    memcpy(line + what_length, ": ", 2);
    memcpy(line + what_length + 2, description, description_length);
    line[what_length + 2 + description_length] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, what_length + description_length + 3);
    (void)ignored;
    return 1;
}

static ssize_t read_some(int fd, unsigned char *buffer, size_t size)
{
    ssize_t n;
    do
        n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// Returns 0, or the errno of the first failed write. A write that accepts
// nothing would never finish, so it counts as an I/O error.
static int write_all(int fd, const unsigned char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data += n;
        length -= (size_t)n;
    }
    return 0;
}

int main()
{
    char filename[] = "input.txt";
    auto *buffer = static_cast<unsigned char *>(malloc(block_size));
    auto *output = static_cast<unsigned char *>(malloc(split_room(block_size)));
    if (buffer == nullptr || output == nullptr)
        return fail("Error allocating buffers", ENOMEM);

    int file = open(filename, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return fail("Error opening file", errno);

    Kernel kernel = best_kernel();
    bool in_token = false;
    bool wrote = false;
    for (;;) {
        // Each block's tokens go out before the next read, so a slowly fed
        // FIFO shows every line as soon as it arrives.
        ssize_t n = read_some(file, buffer, block_size);
        if (n < 0) {
            int err = errno;
            close(file);
            return fail("Error reading file", err);
        }
        size_t produced = n == 0 ? split_end(in_token, output)
                                 : split_block(kernel, buffer, (size_t)n, output, &in_token);
        int err = write_all(STDOUT_FILENO, output, produced);
        if (err != 0) {
            close(file);
            return fail("Error writing output", err);
        }
        wrote = wrote || produced > 0;
        if (n == 0)
            break;
    }
    close(file);
    // Some file systems report a failed write only when the file closes.
    if (wrote && close(STDOUT_FILENO) != 0 && errno != EINTR)
        return fail("Error writing output", errno);
    return 0;
}
