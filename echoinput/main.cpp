// SPDX-License-Identifier: MIT
// echoinput: copy ./input.txt to standard output, byte for byte, after
// reading all of it, so that a failed read never leaves partial output.

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// Huge pages cut the page faults of filling a large buffer by a factor of
// 512; a buffer of a huge page or more grows in whole huge pages so the
// kernel can use them, while a smaller one takes only the pages it needs, so
// a small file fits under a tight address-space limit. Reading one huge page
// at a time keeps each freshly cleared page in cache while it is filled.
static constexpr size_t huge_page = size_t{2} << 20;
static constexpr size_t first_guess = size_t{64} << 10;

static size_t round_up(size_t n, size_t unit)
{
    return (n + unit - 1) / unit * unit;
}

static size_t buffer_size(size_t n)
{
    return round_up(n, n < huge_page ? (size_t)sysconf(_SC_PAGESIZE) : huge_page);
}

// The first letter of the system's description is lowered ("no such file or
// directory") unless the description opens with an abbreviation ("RPC ...").
// This is GNU's strerror_r (g++ defines _GNU_SOURCE): it returns the text,
// which for a known error is the C library's own constant and not scratch,
// so the text is copied into scratch before its letter is changed.
static std::string_view describe(int err, char *scratch, size_t size)
{
    char *text = strerror_r(err, scratch, size);
    size_t length = strlen(text);
    if (text != scratch) {
        length = length < size - 1 ? length : size - 1;
        memcpy(scratch, text, length);
        scratch[length] = '\0';
    }
    bool abbreviation =
        length >= 2 && isupper((unsigned char)scratch[0]) && isupper((unsigned char)scratch[1]);
    if (length > 0 && !abbreviation)
        scratch[0] = (char)tolower((unsigned char)scratch[0]);
    return {scratch, length};
}

// "YYYY/MM/DD HH:MM:SS op path: description\n", in local time, built whole
// so that it goes out in one write.
static size_t
failure_line(char *line, size_t size, time_t when, const char *op, const char *path, int err)
{
    // localtime_r, unlike localtime, need not read TZ and the zone files
    // itself; tzset makes sure the zone is the one the environment names.
    tzset();
    struct tm local;
    size_t used = 0;
    if (localtime_r(&when, &local) != nullptr)
        used = strftime(line, size, "%Y/%m/%d %H:%M:%S ", &local);
    char description[256];
    std::string_view parts[] = {
        op, " ", path, ": ", describe(err, description, sizeof description), "\n"};
    for (std::string_view part : parts) {
        size_t take = part.size() < size - used ? part.size() : size - used;
        memcpy(line + used, part.data(), take);
        used += take;
    }
    // A line cut short by the room it has still ends in its newline, so
    // that whatever reads standard error line by line sees one whole line.
    if (used > 0)
        line[used - 1] = '\n';
    return used;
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

// Sends data[*sent, length) to fd, advancing *sent, and returns 0 or the
// errno of the first failed call. A call that accepts nothing would never
// finish, so it counts as an I/O error. A pipe can take the buffer's pages
// themselves (splicing) instead of a copy of them, which halves the copying;
// that is sound only because the buffer is never changed again. A splice
// that says "try again" just after the pipe was found to have room is
// refused (a system-call filter's errno of choice) and would be retried for
// ever; EAGAIN then ends it, for the caller to go on with writes.
static int write_all(int fd, const char *data, size_t length, size_t *sent, bool splicing)
{
    size_t most = length;
    bool room = false;
    while (*sent < length) {
        size_t want = length - *sent < most ? length - *sent : most;
        struct iovec iov = {const_cast<char *>(data + *sent), want};
        ssize_t n = splicing ? vmsplice(fd, &iov, 1, 0) : write(fd, iov.iov_base, iov.iov_len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (splicing && room)
                return EAGAIN;
            int err = wait_writable(fd);
            if (err != 0)
                return err;
            room = true;
            continue;
        }
        room = false;
        if (n < 0 && errno == EMSGSIZE && smaller_message(want) != 0) {
            most = smaller_message(want);
            continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        *sent += (size_t)n;
    }
    return 0;
}

[[noreturn]] static void fail(const char *op, const char *path, int err)
{
    char line[512];
    size_t length = failure_line(line, sizeof line, time(nullptr), op, path, err);
    size_t sent = 0;
    write_all(STDERR_FILENO, line, length, &sent, false);
    exit(1);
}

static char *reserve(size_t capacity)
{
    void *p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (capacity >= huge_page)
        madvise(p, capacity, MADV_HUGEPAGE);
    return static_cast<char *>(p);
}

// Growing moves page-table entries, not bytes, and pages never filled are
// never touched, so resident memory follows what has been read. It first
// doubles, so that a file of unknown size costs few moves; where that much
// address space is not to be had (under ulimit -v, or on a 32-bit system)
// it grows by an eighth, so that a file that fits with room to spare is not
// refused for want of a doubling. A size so large that adding the step
// wraps round, or that rounding brings back to the capacity, cannot grow.
static char *grow(char *buffer, size_t *capacity)
{
    size_t steps[] = {*capacity, *capacity / 8};
    for (size_t step : steps) {
        size_t wanted = buffer_size(*capacity + step);
        if (wanted <= *capacity)
            break;
        void *p = mremap(buffer, *capacity, wanted, MREMAP_MAYMOVE);
        if (p != MAP_FAILED) {
            if (wanted >= huge_page)
                madvise(p, wanted, MADV_HUGEPAGE);
            *capacity = wanted;
            return static_cast<char *>(p);
        }
    }
    return nullptr;
}

// Reads fd to its end. A regular file's size is only a first guess: files
// under /proc claim 0 bytes, FIFOs have none, and files can grow meanwhile.
static int read_to_end(int fd, char **data, size_t *length)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    size_t capacity = first_guess, least = first_guess;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // A size that size_t cannot hold with room to round could not fit.
        if ((uintmax_t)st.st_size >= SIZE_MAX - huge_page)
            return ENOMEM;
        capacity = buffer_size((size_t)st.st_size + 1);
        least = round_up((size_t)st.st_size + 1, (size_t)sysconf(_SC_PAGESIZE));
    }
    char *buffer = reserve(capacity);
    // Whole huge pages can cost up to 2 MiB more than the file needs, which
    // a tight address-space limit may not leave: the pages it needs will do.
    if (buffer == nullptr && least < capacity) {
        capacity = least;
        buffer = reserve(capacity);
    }
    if (buffer == nullptr)
        return ENOMEM;
    size_t used = 0;
    for (;;) {
        if (used == capacity) {
            char *larger = grow(buffer, &capacity);
            if (larger == nullptr) {
                munmap(buffer, capacity);
                return ENOMEM;
            }
            buffer = larger;
        }
        size_t want = capacity - used < huge_page ? capacity - used : huge_page;
        ssize_t n = read(fd, buffer + used, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            munmap(buffer, capacity);
            return err;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    *data = buffer;
    *length = used;
    return 0;
}

// A pipe holds 64 KiB by default; a larger one lets the reader drain a large
// output in fewer wake-ups. The size belongs to the caller's pipe and outlives
// this run, and pipes above the default count against the user's quota, so a
// pipe grows only when the output would not fit, to no more than the output
// needs (the kernel rounds up to a power of two pages) and never past the
// 1 MiB that helps. The system may refuse any size: that is fine.
static void enlarge_pipe(int fd, size_t length)
{
    int held = fcntl(fd, F_GETPIPE_SZ);
    if (held < 0 || length <= (size_t)held)
        return;
    size_t wanted = length < (size_t{1} << 20) ? length : size_t{1} << 20;
    for (size_t size = wanted; size > (size_t)held; size /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, (int)size) >= 0)
            return;
}

// Splicing into the read end of a pipe would move its bytes the other way,
// into the buffer, so only a descriptor open for writing is spliced into;
// any other goes to write, which refuses it with EBADF.
static bool splice_target(int fd)
{
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && flags >= 0 &&
           ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

static int print(int fd, std::string_view bytes)
{
    size_t sent = 0;
    if (splice_target(fd)) {
        enlarge_pipe(fd, bytes.size());
        int err = write_all(fd, bytes.data(), bytes.size(), &sent, true);
        // Splicing may be refused for many reasons (a kernel without it, a
        // system-call filter's errno of choice, ENOMEM), none of which stops
        // plain writes: they send what the pipe has not taken, and only their
        // failure is reported. A pipe whose reader has gone refuses both.
        if (err == 0 || err == EPIPE)
            return err;
    }
    return write_all(fd, bytes.data(), bytes.size(), &sent, false);
}

#ifndef ECHOINPUT_NO_MAIN
int main()
{
    // A terminal must not become the controlling terminal of a program that
    // leads its own session: a hang-up would then kill it without a word,
    // where it is a read error like any other.
    int file = open("input.txt", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        fail("open", "input.txt", errno);
    char *content = nullptr;
    size_t length = 0;
    int err = read_to_end(file, &content, &length);
    close(file);
    if (err != 0)
        fail("read", "input.txt", err);

    std::string_view contentStr(content, length);
    if (!contentStr.empty()) {
        err = print(STDOUT_FILENO, contentStr);
        // Some file systems report a failed write only when the file closes.
        if (err == 0 && close(STDOUT_FILENO) != 0 && errno != EINTR)
            err = errno;
        if (err != 0)
            fail("write", "/dev/stdout", err);
    }
    return 0;
}
#endif
