// SPDX-License-Identifier: MIT
// Runs a built program the way a user meets it: in a fresh folder holding
// its input.txt, with a chosen environment and a chosen kind of standard
// output, and collects exit status or signal, standard output and error.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "number_lines.h"
#include "same_bytes.h"
#include "tokens.h"

enum class Input { file, missing, directory, fifo };
// appended_to_input and over_input open input.txt itself as standard output,
// as ">> input.txt" and "1<> input.txt" do; given is Scenario::stdout_fd, which
// stays the caller's to read and close.
enum class Output {
    pipe,
    file,
    dev_full,
    reader_gone,
    closed,
    appended_to_input,
    over_input,
    given
};

struct Scenario {
    std::string input;  // the bytes of input.txt (Input::file)
    Input input_kind = Input::file;
    Output output = Output::pipe;
    std::vector<std::string> env;   // the child's whole environment, but for same_clock
    std::vector<std::string> args;  // arguments after the program name
    bool ignore_sigpipe = false;
    rlim_t address_space = 0;  // RLIMIT_AS in bytes; 0 leaves it alone
    rlim_t open_files = 0;     // RLIMIT_NOFILE; 0 leaves it alone
    // Every run is bounded, so that a faulty program cannot harm the machine:
    // RLIMIT_FSIZE ends a run that writes a regular file without end (by
    // SIGXFSZ, which the test then sees), and RLIMIT_CPU one that spins. Both
    // are far above what any case needs.
    rlim_t file_size = rlim_t{64} << 20;
    rlim_t cpu_seconds = 60;
    bool close_stdin = false;     // otherwise standard input is /dev/null
    bool close_stderr = false;    // the outcome's err is then empty
    bool stderr_to_file = false;  // a regular file, not a pipe, read back after the run
    bool own_session = false;     // setsid(), as services are started
    int stdout_fd = -1;           // standard output for Output::given
    // Run as nobody when the tests run as root (a copy of the program then
    // goes into the run's folder, which nobody can reach); any other user
    // is unprivileged already.
    bool unprivileged = false;
    // The program reads the clock the tests read: when the tests run under a
    // clock shim (libfaketime, which faketime(1) and reprotest preload), it
    // is passed on, with its settings, to the program or to its emulator.
    bool same_clock = false;
    // Called in the folder before the start, e.g. to make input.txt specially.
    std::function<void(const std::string &dir)> prepare;
    // Run in this existing folder as it is, and leave it in place.
    std::string shared_dir;
};

// A started program. One that is never finished (a test that fails half-way)
// is killed and reaped, and its folder removed, when the Child goes.
struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // read end of stdout (Output::pipe)
    int err_fd = -1;  // read end of stderr
    std::string dir;
    Output output = Output::pipe;
    bool owns_dir = true;
    std::string out_path;  // where Output::file goes
    std::string err_path;  // where standard error goes, if to a file

    Child() = default;
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();
};

struct Outcome {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
};

// The folder outlives the child so that callers may feed a FIFO in it.
Child start(const std::string &program, const Scenario &run);
// The writing end of the child's input.txt FIFO, once the child has opened
// it for reading; -1 if it has not done so within 20 seconds.
int open_input_fifo(const Child &child);
// Reads both streams to their end, reaps the child and removes the folder.
Outcome finish(Child &child);
Outcome run_program(const std::string &program, const Scenario &run);

// A fresh folder under this test process's own parent folder, which
// start_test_run makes and end_test_run removes.
std::string make_temp_dir();
// Removes the parent folders of earlier test processes that have ended
// without removing theirs (killed by a time-out, say), then makes this one's,
// locked before any other test process can see it. Neither needs a folder's
// age or the clock; process.cpp says what a process killed at each moment
// leaves.
void start_test_run();
void end_test_run();
// Removes dir and all it holds, even while another process removes it too.
void remove_tree(const std::string &dir);
void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
// What fd gives until its end, or until a read fails (a non-blocking one
// that has nothing more just now, say).
std::string read_to_end(int fd);
// A file of size bytes that holds no blocks, so that a test may use inputs
// far larger than the disk.
void make_sparse_file(const std::string &path, off_t size);
// Whether the programs run under an emulator (a cross build), where limits
// such as RLIMIT_AS apply to the emulator and not to the program.
bool emulated();
// Whether Scenario::unprivileged can work here: the tests run as some user
// other than root, or root can switch to nobody and nobody can enter a fresh
// temporary folder. *why says what is missing.
bool can_run_unprivileged(std::string *why);

// Whether a run with Scenario::same_clock reads the tests' clock whatever
// its TZ: not when the clock shim is set to a date rather than an offset.
// *why says why not.
bool same_clock_in_every_zone(std::string *why);

// Where an expected line opens with this, the line got must open with a
// time stamp of that form, digits in place of the letters, as echoinput's
// failure lines do; the rest is compared as it is (same_line).
inline const std::string stamp = "YYYY/MM/DD HH:MM:SS ";

// Whether got is the line expected, byte for byte but for its time stamp
// where expected opens with stamp; says how they differ if not.
inline testing::AssertionResult same_line(const std::string &got, const std::string &expected)
{
    if (expected.rfind(stamp, 0) != 0)
        return got == expected ? testing::AssertionSuccess()
                               : testing::AssertionFailure() << "got \"" << got << "\"";
    bool stamped = got.size() >= stamp.size();
    for (size_t i = 0; stamped && i < stamp.size(); ++i)
        stamped = stamp[i] >= 'A' && stamp[i] <= 'Z' ? got[i] >= '0' && got[i] <= '9'
                                                     : got[i] == stamp[i];
    if (!stamped)
        return testing::AssertionFailure() << "no time stamp opens \"" << got << "\"";
    if (got.compare(stamp.size(), std::string::npos, expected, stamp.size()) != 0)
        return testing::AssertionFailure() << "got \"" << got << "\"";
    return testing::AssertionSuccess();
}

// Whether an address-space limit (Scenario::address_space) reaches the
// program: not under an emulator, whose limit is its own, nor under
// AddressSanitizer, which reserves terabytes of address space.
bool address_space_limits_work();

// The least address space, to within 16 KiB and at most 256 MiB, in which
// program, run as run says, gives an outcome that `enough` accepts.
rlim_t least_address_space(const std::string &program, Scenario run,
                           const std::function<bool(const Outcome &)> &enough);

// A program under test, for the tests that hold for both: its path and what
// it writes to standard output for an input.
struct Subject {
    const char *name;
    std::string program;
    std::string (*output)(const std::string &input);
};

inline std::string same(const std::string &input)
{
    return input;
}

#if defined(ECHOINPUT) && defined(SPLITINPUT)
// Both programs, always in this order, so that a table may give each one's
// expected line as a column.
inline const Subject subjects[] = {
    {"echoinput", ECHOINPUT, same},
    {"splitinput", SPLITINPUT, tokens_by_line},
};

// The subject of that name, for a table whose rows name one.
inline const Subject &subject_named(const char *name)
{
    for (const Subject &subject : subjects)
        if (strcmp(subject.name, name) == 0)
            return subject;
    throw std::invalid_argument(std::string("no program under test is named ") + name);
}
#endif
