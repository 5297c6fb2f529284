// SPDX-License-Identifier: MIT
// Both programs under injected read and write faults (see faults/inject.cpp).
#include "process.h"
#include "split.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

static const std::string echoinput = ECHOINPUT;
static const std::string splitinput = SPLITINPUT;

static Scenario faulty(const std::string &input, std::vector<std::string> faults)
{
    Scenario run;
    run.input = input;
    run.env = {"LD_PRELOAD=" INJECT, "ASAN_OPTIONS=verify_asan_link_order=0"};
    run.env.insert(run.env.end(), faults.begin(), faults.end());
    return run;
}

// The tokens that the first n bytes give, with a token still open at the
// cut left without its newline, as a program that stops there has written.
static std::string tokens_of_prefix(const std::string &input, size_t n)
{
    std::string prefix = input.substr(0, n);
    std::string out = tokens_by_line(prefix);
    if (!prefix.empty() && prefix.back() != ' ' && prefix.back() != '\n')
        out.pop_back();
    return out;
}

class Faults : public testing::Test {
protected:
    void SetUp() override
    {
        // A write that must fail at once shows whether the library took hold.
        Scenario probe = faulty("x", {"FAULT_WRITE_ERRNO=ENOSPC", "FAULT_WRITE_AFTER=0"});
        if (run_program(echoinput, probe).exit_code == 0)
            GTEST_SKIP() << "the programs do not take LD_PRELOAD (a static build?)";
    }
};

TEST_F(Faults, ShortAndInterruptedTransfersLoseNothing)
{
    struct Mode {
        const char *shortness;
        size_t size;
    };
    for (Mode mode : {Mode{"one", 40 << 10}, Mode{"random", 600 << 10}}) {
        std::string input = number_lines(mode.size, 3);
        for (Output output : {Output::file, Output::pipe}) {
            Scenario run = faulty(input, {std::string("FAULT_SHORT=") + mode.shortness,
                                          "FAULT_EINTR=3", "FAULT_SEED=5"});
            run.output = output;
            Outcome echoed = run_program(echoinput, run);
            EXPECT_EQ(echoed.exit_code, 0) << mode.shortness;
            EXPECT_EQ(echoed.err, "");
            EXPECT_TRUE(same_bytes(echoed.out, input)) << "echoinput, " << mode.shortness;
            Outcome split = run_program(splitinput, run);
            EXPECT_EQ(split.exit_code, 0) << mode.shortness;
            EXPECT_EQ(split.err, "");
            EXPECT_TRUE(same_bytes(split.out, tokens_by_line(input)))
                << "splitinput, " << mode.shortness;
        }
    }
}

TEST_F(Faults, ReadErrorAfterSomeBytes)
{
    std::string input = number_lines(split_block_size + (300 << 10), 4);
    struct Case {
        const char *err;
        size_t after;
        const char *echoinput_description, *splitinput_description;
    };
    // Inside the first block, at the end of a piece and of a block, and
    // mid-token in a later block; and an errno that no read of a regular
    // file would give, at the first byte.
    size_t token_end = input.find(' ', split_block_size + 100000);
    std::vector<Case> cases;
    for (size_t after :
         {size_t{0}, size_t{1000}, split_piece_size, split_block_size, token_end - 2})
        cases.push_back({"EIO", after, "input/output error", "Input/output error"});
    cases.push_back({"EPERM", 0, "operation not permitted", "Operation not permitted"});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.err) + " after " + std::to_string(c.after));
        Scenario run =
            faulty(input, {std::string("FAULT_READ_ERRNO=") + c.err,
                           "FAULT_READ_AFTER=" + std::to_string(c.after), "FAULT_SHORT=random"});
        Outcome echoed = run_program(echoinput, run);
        EXPECT_EQ(echoed.exit_code, 1);
        EXPECT_EQ(echoed.out, "");
        EXPECT_TRUE(
            same_line(echoed.err, stamp + "read input.txt: " + c.echoinput_description + "\n"));

        Outcome split = run_program(splitinput, run);
        EXPECT_EQ(split.exit_code, 1);
        EXPECT_EQ(split.err, std::string("Error reading file: ") + c.splitinput_description + "\n");
        EXPECT_TRUE(same_bytes(split.out, tokens_of_prefix(input, c.after)));
    }
}

TEST_F(Faults, WriteErrorAfterSomeBytes)
{
    std::string input = number_lines(300 << 10, 6);
    std::string tokens = tokens_by_line(input);
    for (size_t after : {size_t{0}, size_t{5000}, size_t{200000}}) {
        Scenario run = faulty(
            input, {"FAULT_WRITE_ERRNO=ENOSPC", "FAULT_WRITE_AFTER=" + std::to_string(after)});
        for (Output output : {Output::file, Output::pipe}) {
            run.output = output;
            Outcome echoed = run_program(echoinput, run);
            EXPECT_EQ(echoed.exit_code, 1);
            EXPECT_TRUE(
                same_line(echoed.err, stamp + "write /dev/stdout: no space left on device\n"));
            EXPECT_TRUE(same_bytes(echoed.out, input.substr(0, after)));
        }
        run.output = Output::file;
        Outcome split = run_program(splitinput, run);
        EXPECT_EQ(split.exit_code, 1);
        EXPECT_EQ(split.err, "Error writing output: No space left on device\n");
        EXPECT_TRUE(same_bytes(split.out, tokens.substr(0, after))) << "after " << after;
    }
}

// Each is reported as a failed write: a write that accepts nothing (also
// right after an EINTR, whose errno is then stale), or that says "try
// again" on a descriptor that is not non-blocking (where waiting for room
// returns at once), would otherwise be retried for ever, and a close that
// fails means the file system lost what was written. A write that fails
// once, though the next would work, has lost its bytes all the same. The
// limit on processor time ends a run that spins instead.
TEST_F(Faults, WritesThatRetryingCannotMendAndFailedCloseOfOutput)
{
    struct Case {
        std::vector<std::string> faults;
        const char *echoinput_description, *splitinput_description;
        bool output_kept;
        std::vector<Output> outputs = {Output::file, Output::pipe};
    } cases[] = {
        {{"FAULT_WRITE_ZERO=1"}, "input/output error", "Input/output error", false},
        {{"FAULT_WRITE_ZERO=1", "FAULT_EINTR=2"},
         "input/output error",
         "Input/output error",
         false},
        {{"FAULT_WRITE_ERRNO=EAGAIN"},
         "resource temporarily unavailable",
         "Resource temporarily unavailable",
         false},
        {{"FAULT_CLOSE_ERRNO=EIO"}, "input/output error", "Input/output error", true},
        {{"FAULT_CLOSE_ERRNO=ENOSPC"}, "no space left on device", "No space left on device", true},
        // A failed write is the error reported, whatever the close says.
        {{"FAULT_WRITE_ERRNO=ENOSPC", "FAULT_CLOSE_ERRNO=EIO"},
         "no space left on device",
         "No space left on device",
         false},
        // Refused at every size, even a page: halving must stop there.
        {{"FAULT_WRITE_ERRNO=EMSGSIZE"}, "message too long", "Message too long", false},
        // The first write, of 100 KiB or more, fails once. Not on a pipe,
        // where echoinput's is a splice, whose failure it rightly mends
        // with plain writes.
        {{"FAULT_WRITE_ERRNO=EIO", "FAULT_WRITE_TIMES=1"},
         "input/output error",
         "Input/output error",
         false,
         {Output::file}},
    };
    // Lines of numbers, one long token (which splitinput writes straight
    // from what it read, not through its tokens buffer), and one byte.
    for (const std::string &input :
         {number_lines(100 << 10, 8), std::string(100 << 10, '7') + " 8\n", std::string("x")})
        for (const Case &c : cases)
            for (Output output : c.outputs) {
                if (input == "x" && !c.output_kept)
                    continue;  // a one-byte output matters for a failed close
                std::string faults;
                for (const std::string &fault : c.faults)
                    faults += fault + " ";
                SCOPED_TRACE(faults + (output == Output::pipe ? "on a pipe" : "on a file") + ", " +
                             std::to_string(input.size()) + " bytes");
                Scenario run = faulty(input, c.faults);
                run.output = output;
                run.cpu_seconds = 5;
                Outcome echoed = run_program(echoinput, run);
                EXPECT_EQ(echoed.exit_code, 1);
                EXPECT_TRUE(same_line(
                    echoed.err, stamp + "write /dev/stdout: " + c.echoinput_description + "\n"));
                Outcome split = run_program(splitinput, run);
                EXPECT_EQ(split.exit_code, 1);
                EXPECT_EQ(split.err,
                          std::string("Error writing output: ") + c.splitinput_description + "\n");
                if (c.output_kept) {
                    EXPECT_TRUE(same_bytes(echoed.out, input));
                    EXPECT_TRUE(same_bytes(split.out, tokens_by_line(input)));
                } else {
                    EXPECT_EQ(echoed.out, "");
                    EXPECT_EQ(split.out, "");
                }
            }
}

// A close that is interrupted has closed the descriptor all the same, and
// nothing was lost: that is no failure.
TEST_F(Faults, InterruptedCloseOfOutputIsNoFailure)
{
    std::string input = number_lines(10 << 10, 9);
    for (Output output : {Output::file, Output::pipe}) {
        Scenario run = faulty(input, {"FAULT_CLOSE_ERRNO=EINTR"});
        run.output = output;
        Outcome echoed = run_program(echoinput, run);
        EXPECT_EQ(echoed.exit_code, 0) << echoed.err;
        EXPECT_TRUE(same_bytes(echoed.out, input));
        Outcome split = run_program(splitinput, run);
        EXPECT_EQ(split.exit_code, 0) << split.err;
        EXPECT_TRUE(same_bytes(split.out, tokens_by_line(input)));
    }
}

// Runs program into a pipe of the test's own whose writing end is
// non-blocking or not, reading it as the program writes.
static Outcome run_into_pipe(const std::string &program, Scenario run, bool nonblocking)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    if (nonblocking)
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    run.output = Output::given;
    run.stdout_fd = fds[1];
    Child child = start(program, run);
    close(fds[1]);
    std::string got = read_to_end(fds[0]);
    close(fds[0]);
    Outcome outcome = finish(child);
    outcome.out = got;
    return outcome;
}

// A pipe that refuses to be spliced into, with whatever errno a system-call
// filter or the kernel gives, at the first call or after some bytes, still
// gets every byte through plain writes. A refusal with EAGAIN comes even
// when the pipe has room: on a non-blocking pipe, waiting for room would
// return at once, for ever.
TEST_F(Faults, RefusedSplicingFallsBackToWrites)
{
    std::string input = number_lines(300 << 10, 10);
    for (const char *err : {"EACCES", "EOPNOTSUPP", "ENOMEM", "EINVAL", "EIO", "EAGAIN"})
        for (const char *after : {"0", "70000"})
            for (bool nonblocking : {false, true}) {
                SCOPED_TRACE(std::string(err) + " after " + after + " bytes" +
                             (nonblocking ? " on a non-blocking pipe" : ""));
                Scenario run = faulty(input, {std::string("FAULT_VMSPLICE_ERRNO=") + err,
                                              std::string("FAULT_VMSPLICE_AFTER=") + after});
                run.cpu_seconds = 5;
                Outcome echoed = run_into_pipe(echoinput, run, nonblocking);
                EXPECT_EQ(echoed.exit_code, 0);
                EXPECT_EQ(echoed.err, "");
                EXPECT_TRUE(same_bytes(echoed.out, input));
            }
}

// The newline after a last token that has none of its own goes out in a
// write of its own, which may fail like any other.
TEST_F(Faults, FailedWriteOfTheLastNewline)
{
    Scenario run = faulty("3 4", {"FAULT_WRITE_ERRNO=ENOSPC", "FAULT_WRITE_AFTER=3"});
    run.output = Output::file;
    Outcome split = run_program(splitinput, run);
    EXPECT_EQ(split.exit_code, 1);
    EXPECT_EQ(split.err, "Error writing output: No space left on device\n");
    EXPECT_EQ(split.out, "3\n4");
}
