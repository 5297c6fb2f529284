// SPDX-License-Identifier: MIT
// The test harness itself: test processes that start, work, end and are
// killed side by side, as CTest runs them in parallel, never take one
// another's folders.
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// What one test process does, cycles times over: start a run, make folders
// and files in it, read them back and remove them, end the run. Each run's
// parent folder is written to report as a line, once it is made. One that
// is to be killed waits for it there, holding its folder, so that it never
// dies in the microseconds between making its parent and locking it, which
// leave a staging folder that no rule can tell from one being made (see
// process.cpp). Returns the exit status: 0, or 1 after any failure.
static int test_process(int report, int cycles, bool to_be_killed)
{
    try {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            start_test_run();
            for (int i = 0; i < 3; ++i) {
                std::string dir = make_temp_dir();
                if (i == 0) {
                    std::string line = std::filesystem::path(dir).parent_path().string() + "\n";
                    if (write(report, line.data(), line.size()) != (ssize_t)line.size())
                        return 1;
                    // Paused until the test kills it: nothing here ends the
                    // loop, and nothing should.
                    while (to_be_killed)  // NOLINT(bugprone-infinite-loop): by design
                        pause();
                }
                write_file(dir + "/input.txt", "3 4\n");
                if (read_file(dir + "/input.txt") != "3 4\n")
                    return 1;
                remove_tree(dir);
            }
            end_test_run();
        }
    } catch (const std::exception &e) {
        std::string line = std::string("test process failed: ") + e.what() + "\n";
        (void)!write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    return 0;
}

struct Started {
    pid_t pid;
    int report;
    bool killed;
};

static Started start_test_process(int cycles, bool killed)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, -1, killed};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        _exit(test_process(fds[1], cycles, killed));
    }
    close(fds[1]);
    return {pid, fds[0], killed};
}

// Waits, within 20 seconds, for the first line of a report.
static bool reported(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 20000) > 0;
}

static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// 64 test processes at once, in several rounds; one in four is killed with
// SIGKILL part-way through its work, at moments spread over the others'
// work, which leaves its folders behind for the others to find and remove
// while they start, work and end. Every process that is not killed must
// succeed, and once one more has started after them, no folder of theirs
// may stay.
TEST(TestFolders, ManyTestProcessesStartEndAndAreKilledSideBySide)
{
    const int rounds = 4, at_once = 64, cycles = 10;
    std::mt19937 rng(5);
    std::vector<std::string> folders;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Started> started;
        started.reserve(at_once);
        for (int i = 0; i < at_once; ++i)
            started.push_back(start_test_process(cycles, i % 4 == 3));
        for (const Started &process : started) {
            ASSERT_GT(process.pid, 0) << "fork: " << strerror(errno);
            if (process.killed) {
                reported(process.report);
                usleep(rng() % 2000);
                kill(process.pid, SIGKILL);
            }
        }
        for (const Started &process : started) {
            std::string report = read_to_end(process.report);
            close(process.report);
            int status = 0;
            while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
            }
            for (const std::string &folder : lines_of(report))
                folders.push_back(folder);
            if (!process.killed) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "round " << round << ": a test process failed, status " << status;
            }
        }
    }
    Started last = start_test_process(1, false);
    ASSERT_GT(last.pid, 0);
    read_to_end(last.report);
    close(last.report);
    int status = 0;
    waitpid(last.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string &folder : folders)
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " was left behind";
}
