// SPDX-License-Identifier: MIT
// Both programs on standard outputs that callers hand over but few expect:
// descriptors open only for reading, and non-blocking ones.
#include "process.h"
#include "tokens.h"

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

static const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

struct Subject {
    const char *name;
    std::string program;
    std::string bad_descriptor;  // its failure line, as a regular expression
    std::string (*output)(const std::string &input);
};

static std::string same(const std::string &input)
{
    return input;
}

static const Subject subjects[] = {
    {"echoinput", ECHOINPUT, stamp + "write /dev/stdout: bad file descriptor\n", same},
    {"splitinput", SPLITINPUT, "Error writing output: Bad file descriptor\n", tokens_by_line},
};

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
    for (const Subject &subject : subjects)
        for (bool fifo : {false, true})
            for (const std::string held : {"", "bytes another writer sent\n"}) {
                SCOPED_TRACE(std::string(subject.name) + (fifo ? " on a FIFO" : " on a pipe") +
                             " holding " + std::to_string(held.size()) + " bytes");
                HeldPipe p = held_pipe(fifo, held);
                Scenario run;
                run.input = "3   4\n5 6\n";
                run.output = Output::given;
                run.stdout_fd = p.read_end;
                Outcome got = run_program(subject.program, run);
                EXPECT_EQ(got.exit_code, 1);
                EXPECT_TRUE(std::regex_match(got.err, std::regex(subject.bad_descriptor)))
                    << "stderr: " << got.err;
                EXPECT_EQ(drain(p.read_end), held);
                close(p.read_end);
                close(p.write_end);
                if (!p.dir.empty())
                    remove_tree(p.dir);
            }
}

static std::string number_lines(size_t size)
{
    std::mt19937 rng(12);
    std::string text;
    while (text.size() < size)
        text += std::to_string(rng() % 100000) + std::string(1 + rng() % 3, ' ') +
                std::to_string(rng() % 1000) + "\n";
    return text;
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
    std::string input = number_lines(3 << 20);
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
            EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size();
            EXPECT_EQ(drain(reader), "");  // nothing beyond it
            EXPECT_TRUE(fcntl(writer, F_GETFL) & O_NONBLOCK) << "the caller's flag was cleared";
            close(reader);
            close(writer);
        }
}
