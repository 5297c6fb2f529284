// SPDX-License-Identifier: MIT
// Both programs on inputs that cannot be opened or read: one line on
// standard error, status 1 and nothing on standard output.
#include "process.h"

#include <iterator>

#include <sys/stat.h>

#include <gtest/gtest.h>

struct InputCase {
    const char *name;
    Input kind;
    bool unreadable;       // a file that its user may not read
    std::string lines[2];  // each program's, in the order of subjects
};

static const InputCase input_cases[] = {
    {"missing",
     Input::missing,
     false,
     {stamp + "open input.txt: no such file or directory\n",
      "Error opening file: No such file or directory\n"}},
    {"unreadable",
     Input::file,
     true,
     {stamp + "open input.txt: permission denied\n", "Error opening file: Permission denied\n"}},
    {"a directory",
     Input::directory,
     false,
     {stamp + "read input.txt: is a directory\n", "Error reading file: Is a directory\n"}},
};

// A copy of program in a folder of its own that only its owner may enter,
// as a build under root's home is; the folder is returned in *dir.
static std::string private_copy(const std::string &program, std::string *dir)
{
    *dir = make_temp_dir();
    EXPECT_EQ(chmod(dir->c_str(), 0700), 0);
    std::string copy = *dir + "/program";
    write_file(copy, read_file(program));
    EXPECT_EQ(chmod(copy.c_str(), 0755), 0);
    return copy;
}

// The unreadable file is run as an unprivileged user, also from a private
// copy of the program. Where no such user can be had, that case alone is
// left out, and the test says so.
TEST(InputFailure, IsOneLineWithStatusOneAndNoOutput)
{
    std::string why;
    bool unprivileged = can_run_unprivileged(&why);
    for (const InputCase &c : input_cases)
        for (size_t k = 0; k < std::size(subjects); ++k) {
            if (c.unreadable && !unprivileged)
                continue;
            std::string dir;
            std::vector<std::string> programs = {subjects[k].program};
            if (c.unreadable)
                programs.push_back(private_copy(subjects[k].program, &dir));
            for (const std::string &program : programs) {
                SCOPED_TRACE(std::string(subjects[k].name) + ", " + c.name + " input, run as " +
                             program);
                Scenario run;
                run.input_kind = c.kind;
                run.input = "secret\n";
                run.unprivileged = c.unreadable;
                if (c.unreadable)
                    run.prepare = [](const std::string &folder) {
                        chmod((folder + "/input.txt").c_str(), 0);
                    };
                Outcome got = run_program(program, run);
                EXPECT_EQ(got.exit_code, 1);
                EXPECT_EQ(got.out, "");
                EXPECT_TRUE(same_line(got.err, c.lines[k]));
            }
            if (!dir.empty())
                remove_tree(dir);
        }
    if (!unprivileged)
        GTEST_SKIP() << "the unreadable input was left out: " << why;
}
