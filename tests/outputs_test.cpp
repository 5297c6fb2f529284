// SPDX-License-Identifier: MIT
// Both programs on standard outputs that fail, and on those that callers
// hand over but few expect: descriptors open only for reading, and
// non-blocking ones.
#include "process.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Standard outputs that fail every write, and each program's line for
// them, in the order of subjects.
struct WriteCase {
    const char *name;
    Output output;
    std::string lines[2];
};

static const WriteCase write_cases[] = {
    {"full",
     Output::dev_full,
     {stamp + "write /dev/stdout: no space left on device\n",
      "Error writing output: No space left on device\n"}},
    {"closed",
     Output::closed,
     {stamp + "write /dev/stdout: bad file descriptor\n",
      "Error writing output: Bad file descriptor\n"}},
    {"reader gone, SIGPIPE ignored",
     Output::reader_gone,
     {stamp + "write /dev/stdout: broken pipe\n", "Error writing output: Broken pipe\n"}},
};

static const WriteCase &write_case_named(const char *name)
{
    for (const WriteCase &c : write_cases)
        if (strcmp(c.name, name) == 0)
            return c;
    throw std::invalid_argument(std::string("no write case is named ") + name);
}

TEST(WriteFailure, IsReportedWithStatusOne)
{
    for (const WriteCase &c : write_cases)
        for (size_t k = 0; k < std::size(subjects); ++k) {
            SCOPED_TRACE(std::string(subjects[k].name) + ", " + c.name);
            Scenario run;
            run.input = "3 4\n";
            run.output = c.output;
            run.ignore_sigpipe = true;
            Outcome got = run_program(subjects[k].program, run);
            EXPECT_EQ(got.exit_code, 1);
            EXPECT_TRUE(same_line(got.err, c.lines[k]));
        }
}

TEST(WriteFailure, ReaderGoneEndsTheProcessBySignalByDefault)
{
    for (const Subject &subject : subjects) {
        SCOPED_TRACE(subject.name);
        Scenario run;
        run.input = "3 4\n";
        run.output = Output::reader_gone;
        Outcome got = run_program(subject.program, run);
        EXPECT_EQ(got.signal, SIGPIPE);
        EXPECT_EQ(got.err, "");
    }
}

// Nothing to write (an empty input; blanks only, which have no token)
// touches no standard output, so a closed one is no failure.
TEST(WriteFailure, NothingToWriteIsNoFailure)
{
    for (const Subject &subject : subjects)
        for (const char *input : {"", "   "}) {
            if (subject.output(input) != "")
                continue;
            SCOPED_TRACE(std::string(subject.name) + " on \"" + input + "\"");
            Scenario run;
            run.input = input;
            run.output = Output::closed;
            Outcome got = run_program(subject.program, run);
            EXPECT_EQ(got.exit_code, 0);
            EXPECT_EQ(got.err, "");
        }
}

static void set_nonblocking(int fd)
{
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

// Whatever fd holds now, without waiting for more.
static std::string drain(int fd)
{
    set_nonblocking(fd);
    return read_to_end(fd);
}

// A read-only descriptor on a pipe that holds `held` and whose writer stays
// open, so that a program reading it would wait for ever or take the bytes.
struct HeldPipe {
    int read_end = -1, write_end = -1;
    std::string dir;  // of the FIFO, when there is one
};

static HeldPipe held_pipe(bool fifo, const std::string &held)
{
    HeldPipe p;
    if (fifo) {
        p.dir = make_temp_dir();
        std::string path = p.dir + "/fifo";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Non-blocking only so that opening the reader need not wait.
        p.read_end = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        p.write_end = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        fcntl(p.read_end, F_SETFL, fcntl(p.read_end, F_GETFL) & ~O_NONBLOCK);
    } else {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        p.read_end = fds[0];
        p.write_end = fds[1];
    }
    EXPECT_EQ(write(p.write_end, held.data(), held.size()), (ssize_t)held.size());
    return p;
}

TEST(ReadOnlyOutput, IsRefusedAndNeverRead)
{
    const WriteCase &bad_descriptor = write_case_named("closed");
    for (size_t k = 0; k < std::size(subjects); ++k)
        for (bool fifo : {false, true})
            for (const std::string held : {"", "bytes another writer sent\n"}) {
                SCOPED_TRACE(std::string(subjects[k].name) + (fifo ? " on a FIFO" : " on a pipe") +
                             " holding " + std::to_string(held.size()) + " bytes");
                HeldPipe p = held_pipe(fifo, held);
                Scenario run;
                run.input = "3   4\n5 6\n";
                run.output = Output::given;
                run.stdout_fd = p.read_end;
                Outcome got = run_program(subjects[k].program, run);
                EXPECT_EQ(got.exit_code, 1);
                EXPECT_TRUE(same_line(got.err, bad_descriptor.lines[k]));
                EXPECT_EQ(drain(p.read_end), held);
                close(p.read_end);
                close(p.write_end);
                if (!p.dir.empty())
                    remove_tree(p.dir);
            }
}

// The reader starts late and then takes small pieces with pauses, so that
// the program finds standard output full many times over. The test keeps
// its own copy of the writing end (to look at its flags afterwards), so no
// end of file comes: a program that stops sending is noticed by silence.
static std::string read_slowly(int fd, size_t want)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string got;
    char chunk[16384];
    while (got.size() < want) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
        if (n <= 0)
            break;
        got.append(chunk, (size_t)n);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return got;
}

TEST(NonBlockingOutput, WaitsForTheReaderAndKeepsTheFlags)
{
    std::string input = number_lines(3 << 20, 12);
    for (const Subject &subject : subjects)
        for (bool socket : {false, true}) {
            SCOPED_TRACE(std::string(subject.name) + (socket ? " on a socket" : " on a pipe"));
            int fds[2];
            ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)
                             : pipe2(fds, O_CLOEXEC),
                      0);
            int reader = fds[0], writer = fds[1];
            set_nonblocking(writer);
            Scenario run;
            run.input = input;
            run.output = Output::given;
            run.stdout_fd = writer;
            Child child = start(subject.program, run);
            std::string expected = subject.output(input);
            std::string got = read_slowly(reader, expected.size());
            Outcome outcome = finish(child);
            EXPECT_EQ(outcome.exit_code, 0);
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(same_bytes(got, expected));
            EXPECT_EQ(drain(reader), "");  // nothing beyond it
            EXPECT_TRUE(fcntl(writer, F_GETFL) & O_NONBLOCK) << "the caller's flag was cleared";
            close(reader);
            close(writer);
        }
}

// What a message socket delivers until it has `want` bytes or has been
// silent for 5 seconds, messages concatenated in order.
static std::string receive_messages(int fd, size_t want)
{
    std::string got;
    std::vector<char> message(1 << 20);
    while (got.size() < want) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = recv(fd, message.data(), message.size(), 0);
        if (n <= 0)
            break;
        got.append(message.data(), (size_t)n);
    }
    return got;
}

// A datagram or sequenced-packet socket refuses any one message larger than
// its send buffer (some 208 KiB); the output then goes in smaller ones.
TEST(MessageSocket, GetsEveryByteInOrder)
{
    std::string input = number_lines(260000, 13);
    for (const Subject &subject : subjects)
        for (int type : {SOCK_DGRAM, SOCK_SEQPACKET}) {
            SCOPED_TRACE(std::string(subject.name) +
                         (type == SOCK_DGRAM ? " on a datagram socket" : " on a packet socket"));
            int fds[2];
            ASSERT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0);
            Scenario run;
            run.input = input;
            run.output = Output::given;
            run.stdout_fd = fds[1];
            Child child = start(subject.program, run);
            close(fds[1]);
            std::string expected = subject.output(input);
            ASSERT_GE(expected.size(), 220000u);
            std::string got = receive_messages(fds[0], expected.size());
            Outcome outcome = finish(child);
            EXPECT_EQ(outcome.exit_code, 0);
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(same_bytes(got, expected));
            close(fds[0]);
        }
}

// The failure line is written as it is to whatever standard error is: a
// pipe (as in every other test) or a regular file.
TEST(StandardError, FailureLineReachesAFile)
{
    const std::string missing[] = {stamp + "open input.txt: no such file or directory\n",
                                   "Error opening file: No such file or directory\n"};
    for (size_t k = 0; k < std::size(subjects); ++k) {
        SCOPED_TRACE(subjects[k].name);
        Scenario run;
        run.input_kind = Input::missing;
        run.stderr_to_file = true;
        Outcome got = run_program(subjects[k].program, run);
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_TRUE(same_line(got.err, missing[k]));
    }
}
