// SPDX-License-Identifier: MIT
// Both programs leave the caller's world as they found it: the size of the
// caller's pipe, closed standard streams under a tight descriptor limit, and
// a terminal named input.txt in a session of the program's own.
#include "process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

// What a hang-up of a terminal input gives, in the order of subjects.
static const std::string hang_up[] = {
    stamp + "read input.txt: input/output error\n",
    "Error reading file: Input/output error\n",
};

// Whether this process may make a pipe of 1 MiB: the system's limit
// (pipe-max-size) or the user's pipe quota may forbid it.
static bool may_grow_pipes()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    bool grown = fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) >= 0;
    close(fds[0]);
    close(fds[1]);
    return grown;
}

// An input for which subject writes exactly `size` bytes: echoinput's is
// that many bytes, splitinput's one token a byte shorter, whose newline
// then comes in a write of its own.
static std::string input_for_output(const Subject &subject, size_t size)
{
    if (subject.output == tokens_by_line)
        return std::string(size - 1, 'x');
    std::string input;
    while (input.size() < size)
        input += "12345 678\n";
    input.resize(size);
    return input;
}

// The pipe's size belongs to the caller and outlives the run, and sizes
// above the default count against the user's pipe quota, so a pipe grows
// only for an output that would not fit it. echoinput makes it what the
// output needs (a power of two pages, as the kernel rounds), at most 1 MiB;
// splitinput makes it 1 MiB before the write that takes the output past
// 1 MiB, its last newline included. A pipe open for reading and writing
// too (as "1<> fifo" opens one) is written and grown the same way.
TEST(CallersPipe, GrowsOnlyForAnOutputThatWouldNotFit)
{
    if (!may_grow_pipes())
        GTEST_SKIP() << "this process may not make a pipe of 1 MiB here";
    const int held = 64 << 10, mebibyte = 1 << 20;
    struct Case {
        const char *subject;
        size_t output;
        int pipe_after;
        bool read_write = false;
    } cases[] = {
        {"echoinput", 4, held},
        {"echoinput", held + 1, 128 << 10},
        {"echoinput", 200 << 10, 256 << 10},
        {"echoinput", 200 << 10, 256 << 10, true},
        {"echoinput", 512 << 10, 512 << 10},
        {"echoinput", 3 << 19, mebibyte},
        {"splitinput", 4, held},
        {"splitinput", 200 << 10, held},
        {"splitinput", size_t{1} << 20, held},
        {"splitinput", (size_t{1} << 20) + 1, mebibyte},
        {"splitinput", (size_t{1} << 20) + 1, mebibyte, true},
        {"splitinput", 3 << 19, mebibyte},
    };
    for (const Case &c : cases) {
        const Subject &subject = subject_named(c.subject);
        SCOPED_TRACE(std::string(subject.name) + " writing " + std::to_string(c.output) + " bytes" +
                     (c.read_write ? " to a pipe open for reading too" : ""));
        std::string input = input_for_output(subject, c.output);
        ASSERT_EQ(subject.output(input).size(), c.output);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(fds[0], F_GETPIPE_SZ), held);
        int out = fds[1];
        if (c.read_write) {
            out = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(out, 0) << strerror(errno);
            close(fds[1]);
        }
        Scenario run;
        run.input = input;
        run.output = Output::given;
        run.stdout_fd = out;
        Child child = start(subject.program, run);
        close(out);
        std::string got = read_to_end(fds[0]);
        Outcome outcome = finish(child);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(same_bytes(got, subject.output(input)));
        EXPECT_EQ(fcntl(fds[0], F_GETPIPE_SZ), c.pipe_after);
        close(fds[0]);
    }
}

// Fed slowly through a FIFO, a small input comes in many reads: still a
// small output, which leaves the pipe as it was.
TEST(CallersPipe, StaysAsItWasForASmallOutputInManyReads)
{
    for (const Subject &subject : subjects) {
        SCOPED_TRACE(subject.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        int before = fcntl(fds[0], F_GETPIPE_SZ);
        Scenario run;
        run.input_kind = Input::fifo;
        run.output = Output::given;
        run.stdout_fd = fds[1];
        Child child = start(subject.program, run);
        close(fds[1]);
        int fifo = open_input_fifo(child);
        ASSERT_GE(fifo, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(write(fifo, "1 2\n", 4), 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fifo);
        std::string got = read_to_end(fds[0]);
        Outcome outcome = finish(child);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(got, subject.output("1 2\n1 2\n1 2\n1 2\n"));
        EXPECT_EQ(fcntl(fds[0], F_GETPIPE_SZ), before);
        close(fds[0]);
    }
}

// Neither standard input nor standard error is needed for a run that
// succeeds, so closing one must not make it fail, even where the descriptor
// limit leaves no room to move the input away from it.
TEST(ClosedStreams, StandardInputOrErrorClosedUnderALimitOfThree)
{
#ifdef SANITIZED
    GTEST_SKIP() << "the sanitizer runtime spins for ever under a limit of three descriptors";
#endif
    const std::string input = "3   4\n5 6\n";
    for (const Subject &subject : subjects)
        for (bool stdin_closed : {true, false}) {
            SCOPED_TRACE(std::string(subject.name) +
                         (stdin_closed ? ", standard input closed" : ", standard error closed"));
            Scenario run;
            run.input = input;
            run.open_files = 3;
            run.close_stdin = stdin_closed;
            run.close_stderr = !stdin_closed;
            Outcome got = run_program(subject.program, run);
            EXPECT_EQ(got.exit_code, 0) << got.err;
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(got.out, subject.output(input));
        }
}

static bool holds_open(pid_t pid, const std::string &path)
{
    std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 16; ++fd) {
        char target[PATH_MAX];
        ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
        if (n > 0 && std::string(target, (size_t)n) == path)
            return true;
    }
    return false;
}

static bool asleep(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 4, ") S ") == 0;
}

// Whether pid sleeps with path open, to within 20 seconds. Having opened a
// terminal, the programs sleep only in their read of it; a hang-up that
// comes before that read would be an end of file, not an error. Asleep on
// two looks 10 ms apart rules out a passing sleep, such as an emulator's.
static bool reading(pid_t pid, const std::string &path)
{
    int asleep_in_a_row = 0;
    for (int tries = 0; tries < 2000 && asleep_in_a_row < 2; ++tries) {
        asleep_in_a_row = holds_open(pid, path) && asleep(pid) ? asleep_in_a_row + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return asleep_in_a_row == 2;
}

// A program that leads its own session, as services and setsid start them,
// and opens a terminal must not take it as its controlling terminal: the
// hang-up would then kill it by SIGHUP, where it is a read error.
TEST(Terminal, HangUpOfATerminalInputIsAReadError)
{
    for (size_t k = 0; k < std::size(subjects); ++k) {
        const Subject &subject = subjects[k];
        SCOPED_TRACE(subject.name);
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0)
            GTEST_SKIP() << "no pseudo-terminal to be had here: " << strerror(errno);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string terminal = ptsname(master);
        Scenario run;
        run.input_kind = Input::missing;
        run.own_session = true;
        run.prepare = [&](const std::string &dir) {
            ASSERT_EQ(symlink(terminal.c_str(), (dir + "/input.txt").c_str()), 0);
        };
        Child child = start(subject.program, run);
        EXPECT_TRUE(reading(child.pid, terminal)) << "it never waited to read " << terminal;
        close(master);
        Outcome got = finish(child);
        EXPECT_EQ(got.signal, 0) << "killed by signal " << got.signal;
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_TRUE(same_line(got.err, hang_up[k]));
    }
}
