// SPDX-License-Identifier: MIT
// The failure line's text, checked for every error number the system has.
#define ECHOINPUT_NO_MAIN
// The program's helpers that this file does not call are unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "../echoinput/main.cpp"  // NOLINT(bugprone-suspicious-include): the program itself
#pragma GCC diagnostic pop

#include <regex>
#include <string>

#include <gtest/gtest.h>

static std::string line_for(int err, time_t when = 0)
{
    char line[512];
    size_t n = failure_line(line, sizeof line, when, "read", "input.txt", err);
    return {line, n};
}

// For every error number: the line's shape, and the system's description
// in it with at most its first letter's case changed.
TEST(FailureLine, EveryErrorNumberGivesOneLineWithTheSystemsDescription)
{
    for (int err = 0; err < 256; ++err) {
        std::string system = strerror(err);
        std::string line = line_for(err);
        ASSERT_TRUE(std::regex_match(
            line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} read input\.txt: .+\n)")))
            << line;
        std::string shown = line.substr(36, line.size() - 37);
        ASSERT_EQ(shown.size(), system.size()) << "errno " << err;
        EXPECT_EQ(shown.substr(1), system.substr(1)) << "errno " << err;
        EXPECT_EQ(tolower((unsigned char)shown[0]), tolower((unsigned char)system[0]))
            << "errno " << err;
    }
}

// One row per way a description is shown: a capital lowered, whether a
// word or more follows; an abbreviation kept as it is; a number the system
// does not know.
TEST(FailureLine, KnownDescriptions)
{
    struct Case {
        int err;
        const char *text;
    } cases[] = {{ENOENT, "no such file or directory"},
                 {EACCES, "permission denied"},
                 {EISDIR, "is a directory"},
                 {ENOMEM, "cannot allocate memory"},
                 {EIO, "input/output error"},
                 {ESTRPIPE, "streams pipe error"},
                 {EDOTDOT, "RFS specific error"},
                 {ENOCSI, "no CSI structure available"},
                 {9999, "unknown error 9999"}};
    for (const Case &c : cases) {
        std::string line = line_for(c.err);
        EXPECT_EQ(line.substr(36), std::string(c.text) + "\n") << "errno " << c.err;
    }
}

TEST(FailureLine, StampIsTheLocalTimeGiven)
{
    setenv("TZ", "Asia/Kolkata", 1);
    // 2026-12-20 18:40:00 UTC is 00:10:00 the next day in India.
    EXPECT_EQ(line_for(ENOENT, 1797792000).substr(0, 20), "2026/12/21 00:10:00 ");
    // Past 2038, where a 32-bit time_t has wrapped to 1901.
    EXPECT_EQ(line_for(ENOENT, (time_t)2214129600).substr(0, 20), "2040/02/29 17:30:00 ");
    unsetenv("TZ");
}
