// SPDX-License-Identifier: MIT
#include "process.h"
#include "split.h"

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

static const std::string program = SPLITINPUT;
static constexpr size_t block = split_block_size;  // the program's read size

struct TokenCase {
    const char *name;
    std::string input;
    std::string expected;
};

static void PrintTo(const TokenCase &c, std::ostream *os)
{
    *os << c.name;
}

class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, AreWrittenOnePerLine)
{
    Scenario run;
    run.input = GetParam().input;
    run.args = {"-x", "other.txt"};  // ignored
    Outcome got = run_program(program, run);
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(same_bytes(got.out, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Tokens,
    testing::Values(TokenCase{"newline_stays_on_last_token", "3   4\n", "3\n4\n\n"},
                    TokenCase{"no_final_newline", "3   4\n5 6", "3\n4\n\n5\n6\n"},
                    TokenCase{"empty_line", "\n", "\n\n"},
                    TokenCase{"blank_line", "    \n", "\n\n"},
                    TokenCase{"blanks_at_end_of_file", "1\n   ", "1\n\n"},
                    TokenCase{"leading_and_repeated_blanks", "   1     2 3\n", "1\n2\n3\n\n"},
                    TokenCase{"tab_is_a_token_byte", "1\t2 3\n", "1\t2\n3\n\n"},
                    TokenCase{"carriage_return_stays", "1 2\r\n", "1\n2\r\n\n"},
                    TokenCase{"nul_is_a_token_byte", std::string("1\0002 3\n\0", 7),
                              std::string("1\0002\n3\n\n\0\n", 9)},
                    TokenCase{"empty_file", "", ""},
                    // The most output a piece can give, which its buffer is sized for.
                    TokenCase{"a_piece_of_newlines", std::string(split_piece_size, '\n'),
                              std::string(2 * split_piece_size, '\n')}),
    [](const testing::TestParamInfo<TokenCase> &c) { return c.param.name; });

// A line of the given length whose tokens are cut by a blank every 7 bytes,
// so that some token straddles each interesting boundary.
static std::string long_line(size_t length)
{
    std::string line;
    for (size_t i = 0; i < length; ++i)
        line += i % 7 == 6 ? ' ' : (char)('0' + i % 10);
    return line + "\n";
}

TEST(LongLines, TokensAreCutOnlyAtBlanksAndLineEnds)
{
    for (size_t length : {254, 255, 256, 257, 511, 512, 513}) {
        Scenario run;
        run.input = long_line(length) + "1 2\n";
        Outcome got = run_program(program, run);
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_EQ(got.out, tokens_by_line(run.input)) << "line of " << length;
    }
}

// Across the boundaries of the reads and of the pieces they are split in.
TEST(LongLines, TokenAcrossReadBlocks)
{
    for (size_t offset :
         {split_piece_size - 1, split_piece_size, block - 3, block - 1, block, block + 1}) {
        Scenario run;
        run.input =
            std::string(offset, ' ') + "123456789 9\n" + std::string(block - 5, '7') + " 8\n";
        Outcome got = run_program(program, run);
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_TRUE(same_bytes(got.out, tokens_by_line(run.input))) << "token at " << offset;
    }
}

// A piece that starts with a long stretch of one token (no blank, no
// newline) writes it straight from what was read, and splits the rest: the
// stretch just under, at and past the least that goes out so, a whole
// piece, and a tab that cuts it short, after a piece that ends inside a
// token and after one that ends with a blank.
TEST(LongLines, PlainStretchAtAPiecesStart)
{
    for (size_t length : {split_plain_least - 1, split_plain_least, split_plain_least + 64,
                          split_piece_size - 1, split_piece_size, split_piece_size + 1})
        for (const char *end : {"z", " "}) {
            Scenario run;
            std::string first = std::string(split_piece_size - 2, ' ') + "y" + end;
            std::string stretch(length, '7');
            stretch[length / 2 + 3] = length % 2 == 0 ? '7' : '\t';
            run.input = first;
            run.input.append(stretch).append(" 8\n").append(stretch).append("\n9");
            Outcome got = run_program(program, run);
            EXPECT_EQ(got.exit_code, 0);
            EXPECT_TRUE(same_bytes(got.out, tokens_by_line(run.input)))
                << "stretch of " << length << " after \"" << end << "\"";
        }
}

TEST(LongLines, OneMebibyteToken)
{
    Scenario run;
    std::string token(1 << 20, 'x');
    run.input = token + "\n" + token;
    Outcome got = run_program(program, run);
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_TRUE(same_bytes(got.out, token + "\n\n" + token + "\n"));
}

static void expect_failure(const Outcome &got, const std::string &line)
{
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, line);
}

// An input past 4 GiB opens and reads on every target (64-bit file offsets
// on 32-bit ones too); /dev/full then ends the run after the first piece.
TEST(Failure, FiveGibibyteSparseInputOntoAFullDevice)
{
    Scenario run;
    run.input_kind = Input::missing;
    run.output = Output::dev_full;
    run.prepare = [](const std::string &dir) {
        make_sparse_file(dir + "/input.txt", off_t{5} << 30);
    };
    expect_failure(run_program(program, run), "Error writing output: No space left on device\n");
}

// With standard output closed the input opens as descriptor 1 and has to
// move up: a limit of three descriptors forbids that, and under one of four
// it moves to 3 and the closed output is what fails.
TEST(Failure, DescriptorLimitWithStandardOutputClosed)
{
#ifdef SANITIZED
    GTEST_SKIP() << "the sanitizer runtime spins for ever under a limit of three descriptors";
#endif
    struct Case {
        rlim_t limit;
        const char *line;
    } cases[] = {{3, "Error opening file: Too many open files\n"},
                 {4, "Error writing output: Bad file descriptor\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE("a limit of " + std::to_string(c.limit));
        Scenario run;
        run.input = "1 2\n";
        run.output = Output::closed;
        run.open_files = c.limit;
        expect_failure(run_program(program, run), c.line);
    }
}

// The least address space, to 16 KiB, in which the program starts and says
// something of its own, and what it says there: it starts in less than its
// buffers need, so that is the allocation failing.
TEST(Failure, BuffersThatCannotBeAllocated)
{
    // The README promises resident memory under 3 MiB whatever the input,
    // and the limits below move with the sizes, so the buffers are held to
    // a figure of their own: 3072 KiB less the 1344 KiB that the rest of
    // the process took at most (peak resident memory of splitinput on an
    // empty input, which touches no buffer, 20 runs of the release build,
    // x86-64, glibc 2.36; 2764 KiB on newlines only, which fill both).
    // It needs no address-space limit, so it holds under every build.
    size_t page = (size_t)sysconf(_SC_PAGESIZE), tokens = 0;
    EXPECT_LE(split_buffers(page, &tokens), size_t{1728} << 10) << "pages of " << page;
    if (!address_space_limits_work())
        GTEST_SKIP() << "address-space limits do not reach the program here";
    Scenario run;
    run.input_kind = Input::missing;
    rlim_t works = least_address_space(program, run, [](const Outcome &got) {
        return got.exit_code == 1 && got.err.rfind("Error ", 0) == 0;
    });
    run.address_space = works;
    expect_failure(run_program(program, run), "Error allocating buffers: Cannot allocate memory\n");
    run.address_space = works + split_block_size + split_room(split_piece_size) + (1 << 20);
    expect_failure(run_program(program, run), "Error opening file: No such file or directory\n");
}

// Reads from fd until it has exactly `want` more bytes, or gives up after a
// deadline far beyond any honest delay (so a program that holds its output
// back until the end of input fails here instead of hanging).
static std::string read_exactly(int fd, size_t want)
{
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char chunk[256];
        ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
        if (n <= 0)
            break;
        got.append(chunk, (size_t)n);
    }
    return got;
}

TEST(Streaming, SlowFifoShowsEachLineAsItArrives)
{
    Scenario run;
    run.input_kind = Input::fifo;
    Child child = start(program, run);
    int fifo = open_input_fifo(child);
    ASSERT_GE(fifo, 0);
    // What each step brings shows at once, an open token's bytes too; only
    // its newline waits for the blank or line end that closes it.
    std::pair<std::string, std::string> steps[] = {
        {"1 22\n", "1\n22\n\n"}, {"  333 ", "333\n"}, {"4", "4"}, {"\n", "\n\n"}};
    for (const auto &[fed, shown] : steps) {
        ASSERT_EQ(write(fifo, fed.data(), fed.size()), (ssize_t)fed.size());
        EXPECT_EQ(read_exactly(child.out_fd, shown.size()), shown);
    }
    close(fifo);
    Outcome got = finish(child);
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out, "");  // everything was already seen above
}
