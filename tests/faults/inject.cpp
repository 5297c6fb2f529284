// SPDX-License-Identifier: MIT
// Preloaded into a program under test to make its reads and writes misbehave
// the ways the kernel is allowed to. Read faults apply to descriptors from 3
// up (the input), write faults to standard output only, so the program's
// diagnostics on standard error arrive intact. Settings, all optional:
//
//   FAULT_SHORT=one     every transfer moves at most one byte
//   FAULT_SHORT=random  every transfer moves a random part of what was asked
//   FAULT_EINTR=N       about one call in N fails with EINTR first
//   FAULT_SEED=N        seed for the random choices
//   FAULT_READ_ERRNO=E, FAULT_READ_AFTER=N    reads fail with errno E (a
//                       number, or a name listed in errno_named below) once
//                       N bytes were read; EAGAIN is what a misbehaving
//                       file system can answer even on a descriptor that is
//                       not non-blocking
//   FAULT_WRITE_ERRNO=E, FAULT_WRITE_AFTER=N  the same for writes (and
//                       splices) of standard output
//   FAULT_WRITE_TIMES=N the write fault fails N calls and then writes work
//                       again, as a transient error does; otherwise it
//                       lasts once begun
//   FAULT_VMSPLICE_ERRNO=E, FAULT_VMSPLICE_AFTER=N  vmsplice alone fails with
//                       errno E once N bytes were spliced, as a system-call
//                       filter or a kernel short of memory refuses it
//   FAULT_WRITE_ZERO=1  writes accept nothing and return 0; with FAULT_EINTR,
//                       some calls fail with EINTR first, so that the 0 comes
//                       with a stale errno of EINTR
//   FAULT_CLOSE_ERRNO=E closing standard output fails with errno E, as a
//                       file system that reports write errors late does
//
// The wrapped calls are read (and its fortified form), write, vmsplice and
// close.

// With _FORTIFY_SOURCE, glibc defines read as an inline function of its
// own, which the wrapper below would redefine.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

struct Fault {
    int err = 0;
    uint64_t after = 0;
    uint64_t done = 0;
    uint64_t times = 0;  // calls it fails before it ends; 0 for ever
    uint64_t failed = 0;
};

struct Settings {
    bool one = false, random = false, zero_writes = false;
    int close_err = 0;
    unsigned eintr = 0;
    uint64_t seed = 1;
    Fault read, write, vmsplice;
};

int errno_named(const char *text)
{
    static const struct {
        const char *name;
        int value;
    } names[] = {
        {"EIO", EIO},          {"ENOSPC", ENOSPC},         {"EPIPE", EPIPE},   {"EBADF", EBADF},
        {"ENOMEM", ENOMEM},    {"EISDIR", EISDIR},         {"EAGAIN", EAGAIN}, {"EINTR", EINTR},
        {"EACCES", EACCES},    {"EOPNOTSUPP", EOPNOTSUPP}, {"EINVAL", EINVAL}, {"EPERM", EPERM},
        {"EMSGSIZE", EMSGSIZE}};
    for (const auto &entry : names)
        if (strcmp(entry.name, text) == 0)
            return entry.value;
    return (int)strtol(text, nullptr, 10);
}

uint64_t number(const char *name, uint64_t otherwise)
{
    const char *text = getenv(name);
    return text != nullptr ? strtoull(text, nullptr, 10) : otherwise;
}

Settings &settings()
{
    static Settings s = [] {
        Settings made;
        const char *shortness = getenv("FAULT_SHORT");
        made.one = shortness != nullptr && strcmp(shortness, "one") == 0;
        made.random = shortness != nullptr && strcmp(shortness, "random") == 0;
        made.eintr = (unsigned)number("FAULT_EINTR", 0);
        made.seed = number("FAULT_SEED", 1) * 2 + 1;
        if (const char *e = getenv("FAULT_READ_ERRNO"))
            made.read = {errno_named(e), number("FAULT_READ_AFTER", 0), 0};
        if (const char *e = getenv("FAULT_WRITE_ERRNO"))
            made.write = {errno_named(e), number("FAULT_WRITE_AFTER", 0), 0,
                          number("FAULT_WRITE_TIMES", 0), 0};
        if (const char *e = getenv("FAULT_VMSPLICE_ERRNO"))
            made.vmsplice = {errno_named(e), number("FAULT_VMSPLICE_AFTER", 0), 0};
        made.zero_writes = number("FAULT_WRITE_ZERO", 0) != 0;
        if (const char *e = getenv("FAULT_CLOSE_ERRNO"))
            made.close_err = errno_named(e);
        return made;
    }();
    return s;
}

uint64_t next_random()
{
    uint64_t &x = settings().seed;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// Whether this call fails with EINTR first, errno then set.
bool interrupted()
{
    Settings &s = settings();
    if (s.eintr != 0 && next_random() % s.eintr == 0) {
        errno = EINTR;
        return true;
    }
    return false;
}

// Whether fault has been reached for a call that would move count bytes,
// errno then set; otherwise count is cut to what may go before it.
bool reached(Fault &fault, size_t *count)
{
    if (fault.err == 0 || *count == 0 || (fault.times != 0 && fault.failed >= fault.times))
        return false;
    if (fault.done >= fault.after) {
        ++fault.failed;
        errno = fault.err;
        return true;
    }
    if (*count > fault.after - fault.done)
        *count = (size_t)(fault.after - fault.done);
    return false;
}

// How much of count the call may move, or -1 with errno set if it must fail.
ssize_t allowed(Fault &fault, size_t count)
{
    Settings &s = settings();
    if (interrupted() || reached(fault, &count))
        return -1;
    if (count > 1 && s.one)
        count = 1;
    if (count > 1 && s.random)
        count = 1 + (size_t)(next_random() % count);
    return (ssize_t)count;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t count)
{
    static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    if (fd < 3)
        return real(fd, buf, count);
    ssize_t may = allowed(settings().read, count);
    if (may < 0)
        return -1;
    ssize_t n = real(fd, buf, (size_t)may);
    if (n > 0)
        settings().read.done += (uint64_t)n;
    return n;
}

// A program built with _FORTIFY_SOURCE calls this instead of read where it
// knows the buffer's size.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's name
extern "C" ssize_t __read_chk(int fd, void *buf, size_t count, size_t room)
{
    if (count > room)
        abort();  // as the C library's own check does
    return read(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (fd != STDOUT_FILENO)
        return real(fd, buf, count);
    if (settings().zero_writes && count > 0)
        return interrupted() ? -1 : 0;
    ssize_t may = allowed(settings().write, count);
    if (may < 0)
        return -1;
    ssize_t n = real(fd, buf, (size_t)may);
    if (n > 0)
        settings().write.done += (uint64_t)n;
    return n;
}

// Declared as the system declares it (fcntl.h), whose count is a size_t.
extern "C" ssize_t vmsplice(int fd, const struct iovec *iov, size_t nr_segs, unsigned int flags)
{
    static auto real = next<decltype(&vmsplice)>("vmsplice");
    if (fd != STDOUT_FILENO || nr_segs == 0)
        return real(fd, iov, nr_segs, flags);
    if (settings().zero_writes && iov[0].iov_len > 0)
        return interrupted() ? -1 : 0;
    size_t count = iov[0].iov_len;
    if (reached(settings().vmsplice, &count))
        return -1;
    ssize_t may = allowed(settings().write, count);
    if (may < 0)
        return -1;
    struct iovec first = {iov[0].iov_base, (size_t)may};
    ssize_t n = real(fd, &first, 1, flags);
    if (n > 0) {
        settings().write.done += (uint64_t)n;
        settings().vmsplice.done += (uint64_t)n;
    }
    return n;
}

// The descriptor is closed all the same, as the kernel does.
extern "C" int close(int fd)
{
    static auto real = next<int (*)(int)>("close");
    int result = real(fd);
    if (fd == STDOUT_FILENO && result == 0 && settings().close_err != 0) {
        errno = settings().close_err;
        return -1;
    }
    return result;
}
