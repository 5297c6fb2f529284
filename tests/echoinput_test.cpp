// SPDX-License-Identifier: MIT
#include "process.h"

#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

static const std::string program = ECHOINPUT;

static std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = (char)(rng() & 0xff);
    return bytes;
}

static void expect_failure(const Outcome &got, const std::string &text)
{
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(same_line(got.err, stamp + text + "\n"));
}

struct CopyCase {
    const char *name;
    std::string input;
    std::vector<std::string> args;
};

static void PrintTo(const CopyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Copy : public testing::TestWithParam<CopyCase> {};

TEST_P(Copy, WritesTheInputUnchanged)
{
    for (Output output : {Output::pipe, Output::file}) {
        Scenario run;
        run.input = GetParam().input;
        run.args = GetParam().args;
        run.output = output;
        Outcome got = run_program(program, run);
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(same_bytes(got.out, GetParam().input));
    }
}

static std::string all_byte_values()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += (char)i;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Copy,
    testing::Values(CopyCase{"empty", "", {}}, CopyCase{"lines", "3   4\n10 20\n", {}},
                    CopyCase{"no_final_newline", "3   4\n5", {}},
                    CopyCase{"nul_cr_invalid_utf8", std::string("a\0b\r\n\xff\xfe\xc3(\n", 10), {}},
                    CopyCase{"every_byte_value", all_byte_values(), {}},
                    CopyCase{"arguments_ignored", "x y\n", {"-n", "--help", "other.txt"}},
                    // Larger than a huge page and than the first buffer guess.
                    CopyCase{"five_mib_random", random_bytes(5 << 20, 7), {}}),
    [](const testing::TestParamInfo<CopyCase> &c) { return c.param.name; });

static std::string local_stamp(time_t when, const char *zone)
{
    setenv("TZ", zone, 1);
    tzset();
    struct tm local;
    localtime_r(&when, &local);
    char text[32];
    if (strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
        text[0] = '\0';
    unsetenv("TZ");
    tzset();
    return text;
}

// Zones half an hour off the hour catch a stamp taken in UTC or rounded.
TEST(Failure, StampIsLocalTimeInTheGivenZone)
{
    std::string why;
    if (!same_clock_in_every_zone(&why))
        GTEST_SKIP() << why;
    for (const char *zone : {"Asia/Kolkata", "America/St_Johns"}) {
        Scenario run;
        run.input_kind = Input::missing;
        run.env = {std::string("TZ=") + zone};
        run.same_clock = true;
        time_t before = time(nullptr);
        Outcome got = run_program(program, run);
        time_t after = time(nullptr);
        expect_failure(got, "open input.txt: no such file or directory");
        std::string shown = got.err.substr(0, 19);
        EXPECT_GE(shown, local_stamp(before, zone)) << zone;
        EXPECT_LE(shown, local_stamp(after, zone)) << zone;
    }
}

// The FIFO is fed in pieces, with pauses, so that reads come back short.
TEST(UnknownSize, FifoIsReadToItsEnd)
{
    std::string data = random_bytes(3 << 20, 11);
    Scenario run;
    run.input_kind = Input::fifo;
    Child child = start(program, run);
    int fd = open_input_fifo(child);
    ASSERT_GE(fd, 0);
    for (size_t done = 0; done < data.size();) {
        size_t piece = std::min<size_t>(data.size() - done, done == 0 ? 100 : 1 << 20);
        ssize_t n = write(fd, data.data() + done, piece);
        ASSERT_GT(n, 0);
        done += (size_t)n;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
    Outcome got = finish(child);
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(same_bytes(got.out, data));
}

TEST(UnknownSize, ProcFileThatClaimsNoSize)
{
    struct stat st;
    ASSERT_EQ(stat("/proc/version", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    Scenario run;
    run.input_kind = Input::missing;
    run.prepare = [](const std::string &dir) {
        ASSERT_EQ(symlink("/proc/version", (dir + "/input.txt").c_str()), 0);
    };
    Outcome got = run_program(program, run);
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out, read_file("/proc/version"));
    EXPECT_NE(got.out, "");
}

TEST(OutOfMemory, LargeFileUnderAnAddressSpaceLimit)
{
    if (!address_space_limits_work())
        GTEST_SKIP() << "address-space limits do not reach the program here";
    Scenario run;
    run.input_kind = Input::missing;
    run.address_space = 64 << 20;
    run.prepare = [](const std::string &dir) {
        make_sparse_file(dir + "/input.txt", off_t{256} << 20);
    };
    expect_failure(run_program(program, run), "read input.txt: cannot allocate memory");
}

// Past 4 GiB, more than a 32-bit process can address: there the size alone
// must give the memory line (the open and fstat must work first, which
// needs 64-bit file offsets); elsewhere an address-space limit stands in.
TEST(OutOfMemory, FiveGibibyteSparseFile)
{
    Scenario run;
    run.input_kind = Input::missing;
    if (sizeof(void *) > 4) {
        if (!address_space_limits_work())
            GTEST_SKIP() << "a 64-bit program needs an address-space limit here, which does "
                            "not reach it under an emulator or AddressSanitizer";
        run.address_space = rlim_t{1} << 30;
    }
    run.prepare = [](const std::string &dir) {
        make_sparse_file(dir + "/input.txt", off_t{5} << 30);
    };
    expect_failure(run_program(program, run), "read input.txt: cannot allocate memory");
}

// The least address space, to 16 KiB, in which the program gets as far as
// reporting a missing input: what it needs with no buffer at all. (It
// differs between builds, instrumented ones in particular.)
static rlim_t fixed_address_space()
{
    Scenario run;
    run.input_kind = Input::missing;
    return least_address_space(program, run, [](const Outcome &got) {
        return got.exit_code == 1 &&
               same_line(got.err.substr(0, stamp.size() + 16), stamp + "open input.txt: ");
    });
}

// What an empty input needs, its first guess of 64 KiB included: the least
// address space, to 16 KiB, from which every larger limit up to half a MiB
// above the bisection's least works. The least alone is too little where a
// start-up allocation gives way under a limit too tight for it, as
// libstdc++'s emergency pool for exceptions does (71 KiB, which grow the
// heap by 132 KiB) in the clang build, which links libstdc++: an empty
// input goes through without it, in less than a larger input needs
// besides its buffer.
static rlim_t empty_input_address_space()
{
    Scenario run;
    auto copied = [](const Outcome &got) { return got.exit_code == 0 && got.out.empty(); };
    run.address_space = least_address_space(program, run, copied) + (512 << 10);
    while (run.address_space > (16 << 10) && copied(run_program(program, run)))
        run.address_space -= 16 << 10;
    return run.address_space + (16 << 10);
}

// A small input needs about its own size on top of that, not whole huge
// pages (2 MiB), whether its size is known in advance or not, and also
// once a FIFO has outgrown the first guess of 64 KiB.
TEST(OutOfMemory, SmallInputUnderATightAddressSpaceLimit)
{
    if (!address_space_limits_work())
        GTEST_SKIP() << "address-space limits do not reach the program here";
    rlim_t limit = fixed_address_space() + (512 << 10);
    struct Case {
        Input kind;
        std::string input;
    } cases[] = {
        {Input::file, "3 4\n"},
        {Input::fifo, "3 4\n"},
        {Input::fifo, random_bytes(100 << 10, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.input.size()) + " bytes from a " +
                     (c.kind == Input::fifo ? "FIFO" : "file"));
        Scenario run;
        run.input = c.input;
        run.input_kind = c.kind;
        run.address_space = limit;
        Child child = start(program, run);
        if (c.kind == Input::fifo) {
            int fd = open_input_fifo(child);
            ASSERT_GE(fd, 0);
            // Stops at EPIPE if the program has given up.
            for (size_t done = 0; done < c.input.size();) {
                ssize_t n = write(fd, c.input.data() + done, c.input.size() - done);
                if (n <= 0)
                    break;
                done += (size_t)n;
            }
            close(fd);
        }
        Outcome got = finish(child);
        EXPECT_EQ(got.exit_code, 0) << "limit " << (limit >> 10) << " KiB: " << got.err;
        EXPECT_TRUE(same_bytes(got.out, c.input));
    }
}

// A file whose size is a whole number of pages needs one page more than a
// file a little smaller, for the read that finds its end: its buffer never
// grows, which would take an eighth more (128 KiB here) at least. Just
// under a huge page the buffer is that page exactly; at one huge page or
// more, whole huge pages for the file and its last read would take 2 MiB
// more, so the buffer is the pages the file needs instead. A buffer that
// grew too early would grow for the smaller file as well, so each file
// must also fit in what an empty one needs (the first guess of 64 KiB
// included), its own size and 32 KiB, which leave no room for an eighth.
TEST(OutOfMemory, WholePagesFileNeedsNoGrowth)
{
    if (!address_space_limits_work())
        GTEST_SKIP() << "address-space limits do not reach the program here";
    rlim_t fixed = empty_input_address_space();
    for (size_t size : {size_t{1} << 20, (size_t{2} << 20) - 1, size_t{2} << 20, size_t{4} << 20}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::string bytes = random_bytes(size, 3);
        Scenario run;
        run.input = bytes.substr(0, bytes.size() - 100);
        rlim_t smaller = least_address_space(program, run, [&](const Outcome &got) {
            return got.exit_code == 0 && got.out == run.input;
        });
        run.input = bytes;
        for (rlim_t limit : {smaller + (32 << 10), fixed + size + (32 << 10)}) {
            run.address_space = limit;
            Outcome got = run_program(program, run);
            EXPECT_EQ(got.exit_code, 0) << "limit " << (limit >> 10) << " KiB: " << got.err;
            EXPECT_TRUE(same_bytes(got.out, run.input));
        }
    }
}

// A FIFO's buffer doubles as it fills, and grows by an eighth where a
// doubling does not fit: 9 MiB take a buffer of 8 MiB and then 10 MiB, in
// 11 MiB where 16 MiB would not fit; 256 MiB cannot fit in 64 MiB at all.
TEST(OutOfMemory, GrowingFifoUnderAnAddressSpaceLimit)
{
    if (!address_space_limits_work())
        GTEST_SKIP() << "address-space limits do not reach the program here";
    struct Case {
        rlim_t limit;
        int mebibytes;
        bool fits;
    } cases[] = {
        {fixed_address_space() + (11 << 20), 9, true},
        {64 << 20, 256, false},
    };
    std::string block(1 << 20, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mebibytes) + " MiB in " + std::to_string(c.limit >> 10) +
                     " KiB");
        Scenario run;
        run.input_kind = Input::fifo;
        run.address_space = c.limit;
        Child child = start(program, run);
        int fd = open_input_fifo(child);
        ASSERT_GE(fd, 0);
        // Stops at EPIPE once the program has given up.
        for (int i = 0; i < c.mebibytes && write(fd, block.data(), block.size()) > 0; ++i) {
        }
        close(fd);
        Outcome got = finish(child);
        if (c.fits) {
            EXPECT_EQ(got.exit_code, 0) << got.err;
            EXPECT_EQ(got.err, "");
            EXPECT_TRUE(same_bytes(got.out, std::string(block.size() * (size_t)c.mebibytes, 'x')));
        } else {
            expect_failure(got, "read input.txt: cannot allocate memory");
        }
    }
}
