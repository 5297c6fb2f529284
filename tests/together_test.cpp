// SPDX-License-Identifier: MIT
// Both programs on one input: side by side, and with the input as output.
#include "process.h"

#include <gtest/gtest.h>

static const std::string echoinput = ECHOINPUT;
static const std::string splitinput = SPLITINPUT;

TEST(Together, ManyRunsSideBySideOnOneInput)
{
    std::string dir = make_temp_dir();
    std::string input = number_lines(1 << 20, 9);
    write_file(dir + "/input.txt", input);
    std::string tokens = tokens_by_line(input);
    Scenario run;
    run.shared_dir = dir;
    for (int round = 0; round < 3; ++round) {
        std::vector<Child> echoes, splits;
        for (int i = 0; i < 8; ++i) {
            echoes.push_back(start(echoinput, run));
            splits.push_back(start(splitinput, run));
        }
        for (int i = 0; i < 8; ++i) {
            Outcome echoed = finish(echoes[(size_t)i]);
            Outcome split = finish(splits[(size_t)i]);
            EXPECT_EQ(echoed.exit_code, 0);
            EXPECT_EQ(split.exit_code, 0);
            EXPECT_TRUE(same_bytes(echoed.out, input)) << "round " << round << ", run " << i;
            EXPECT_TRUE(same_bytes(split.out, tokens)) << "round " << round << ", run " << i;
        }
    }
    EXPECT_TRUE(same_bytes(read_file(dir + "/input.txt"), input));
    remove_tree(dir);
}

// Runs program with input.txt itself as standard output; returns the
// outcome and leaves the file's bytes afterwards in *after.
static Outcome
onto_input(const std::string &program, Output output, const std::string &input, std::string *after)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/input.txt", input);
    Scenario run;
    run.shared_dir = dir;
    run.output = output;
    Outcome got = run_program(program, run);
    *after = read_file(dir + "/input.txt");
    remove_tree(dir);
    return got;
}

TEST(Together, SplittingIntoItsOwnInputIsRefused)
{
    // A single byte is enough to read back for ever.
    for (const std::string input : {"1 2\n3 4\n", "x"})
        for (Output output : {Output::appended_to_input, Output::over_input}) {
            SCOPED_TRACE(std::to_string(input.size()) + " bytes" +
                         (output == Output::over_input ? ", 1<>" : ", >>"));
            std::string after;
            Outcome got = onto_input(splitinput, output, input, &after);
            EXPECT_EQ(got.signal, 0) << "killed by signal " << got.signal;
            EXPECT_EQ(got.exit_code, 1);
            EXPECT_EQ(got.err, "Error writing output: input file is output file\n");
            // Not printed whole: a program that reads its own output back
            // fills it up to the harness's file-size limit.
            EXPECT_TRUE(same_bytes(after, input));
        }
    std::string after;
    Outcome empty = onto_input(splitinput, Output::appended_to_input, "", &after);
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.err, "");
    EXPECT_EQ(after, "");
}

// It has read everything before it writes, so the copy is whole.
TEST(Together, EchoingOntoItsOwnInputAppendsOneCopy)
{
    std::string after;
    Outcome got = onto_input(echoinput, Output::appended_to_input, "1 2\n", &after);
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(after, "1 2\n1 2\n");
}
