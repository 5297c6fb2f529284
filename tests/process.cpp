// SPDX-License-Identifier: MIT
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs programs in folders of their own under chosen streams, limits and privileges, and collects
// what they print and how they end. start_test_run must come first, because make_temp_dir throws
// while parent is empty. start prepares the folder and streams and forks, and exec_child turns the
// new process into the program. The Child carries pid, read ends and paths to finish, which drains
// and reaps it; a Child dropped earlier cleans up in its destructor. Failed set-up throws through
// check in the test process, but ends the forked one with 126 or 127.
static constexpr uid_t nobody = 65534;

// Reads errno for the message, so nothing that may change errno can come between the failing call
// and this one.
static void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// Every folder of one test process lives under its parent, inputtools-tests.*
// in the temporary folder, which holds a lock for as long as the process
// lives. Each start_test_run sweeps away the parents of processes that have
// ended without removing theirs, and must never take one that is alive, by
// rules that need neither a folder's age nor the clock (whose time may be
// shifted, or lag a file server's):
//
// - A parent is made under a staging name, inputtools-staging.*, which the
//   sweep does not take for a parent. Its lock is made there as lock.new,
//   locked, and renamed to lock; only then is the folder renamed to a
//   visible name of its own, so no visible parent is ever without its held
//   lock while its process lives.
// - A visible parent whose lock is free, or that has no lock, is abandoned:
//   its owner has ended, or is removing it in end_test_run, or died while
//   removing it. Anyone may remove it, several at once.
// - A staging folder whose lock is free is abandoned too; one without a lock
//   (lock.new does not count) may be being made just now, and is left.
//
// What a process killed at each moment leaves, and who removes it:
// - between mkdtemp and the renaming of lock.new: a staging folder that holds
//   nothing, or an empty lock.new. No rule without a clock can tell it from
//   one being made, so it stays, a few bytes for the system's cleaning of its
//   temporary folder; the window is microseconds wide, and nothing but such
//   a folder can be left by it. A sweep killed between removing a staging
//   folder's lock, all that such a folder holds, and the folder itself
//   leaves the same.
// - between the lock's renaming and the folder's: a staging folder whose lock
//   is free, which the next sweep removes.
// - while it runs, with its folder in place: a parent whose lock is free,
//   which the next sweep removes.
// - in end_test_run: a parent whose lock is still there and free, or one
//   that has none; the next sweep removes either.
// - while it sweeps: the abandoned parent it was removing, with its lock
//   free again or removed already; the next sweep removes it.
//
// The folders named inputtools.* that earlier harnesses made are left to
// them: they named a folder before they locked it, so by these rules one
// being made would look abandoned.
static std::string parent;
static int parent_lock = -1;

static constexpr const char *visible_prefix = "inputtools-tests.";
static constexpr const char *staging_prefix = "inputtools-staging.";

static std::string fresh_dir(const std::string &pattern_text)
{
    // mkdtemp writes the chosen name over the X's in place, so it needs a copy it may change.
    std::string pattern = pattern_text;
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // Traversable, so that a child dropped to nobody can work in it.
    chmod(pattern.c_str(), 0755);
    return pattern;
}

static std::string random_name(const std::string &prefix)
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string name = prefix;
    for (int i = 0; i < 12; ++i)
        name += letters[device() % (sizeof letters - 1)];
    return name;
}

// Removes everything in the folder open as dir. Another process may be
// removing the same tree at the same time: what vanishes under it is
// gone already, and whatever a reading of the folder may have missed
// meanwhile is found by reading it again, until a reading removes nothing.
static void remove_contents(int dir)
{
    int listed = dup(dir);
    DIR *entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0)
            close(listed);
        return;
    }
    for (bool removed = true; removed;) {
        removed = false;
        rewinddir(entries);
        while (const dirent *entry = readdir(entries)) {
            const char *name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            if (unlinkat(dir, name, 0) == 0) {
                removed = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM)
                continue;
            int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            remove_contents(sub);
            close(sub);
            if (unlinkat(dir, name, AT_REMOVEDIR) == 0)
                removed = true;
        }
    }
    closedir(entries);
}

// Its contents go through the folder's descriptor, not its name: should the
// name come to stand for another folder meanwhile (another process's, made
// after this one was swept away), only the last step, the removal of the
// name, meets it, and that fails, since a live parent is never empty.
void remove_tree(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            unlink(dir.c_str());
        return;
    }
    remove_contents(fd);
    close(fd);
    rmdir(dir.c_str());
}

// Whether the folder open as dir is abandoned, by the rules above. If it
// is, its lock, when it has one, stays held in *lock (-1 otherwise), so that
// no other sweep finds it free while this one removes the folder.
static bool abandoned(int dir, bool staging, int *lock)
{
    *lock = openat(dir, "lock", O_RDONLY | O_CLOEXEC);
    if (*lock < 0)
        return !staging && errno == ENOENT;
    if (flock(*lock, LOCK_EX | LOCK_NB) == 0)
        return true;
    close(*lock);
    *lock = -1;
    return false;
}

// The folder is judged and emptied through one descriptor, so that what is
// removed is what was judged, even if its name comes to stand for another
// folder meanwhile.
static void sweep(const std::filesystem::path &temp)
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(temp, ignored)) {
        std::string name = entry.path().filename().string();
        bool staging = name.rfind(staging_prefix, 0) == 0;
        if (!staging && name.rfind(visible_prefix, 0) != 0)
            continue;
        int dir = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            continue;
        int lock = -1;
        if (abandoned(dir, staging, &lock)) {
            remove_contents(dir);
            rmdir(entry.path().c_str());
        }
        if (lock >= 0)
            close(lock);
        close(dir);
    }
}

// Renames the staging folder to a fresh visible name, never over another
// folder: renameat2's RENAME_NOREPLACE refuses any name in use. Where the
// file system refuses the flag, rename refuses a name whose folder holds
// anything, and every parent that lives holds its lock, so it can then take
// the place of nothing but an empty, abandoned one.
static std::string put_in_place(const std::string &staged, const std::filesystem::path &temp)
{
    for (;;) {
        std::string name = (temp / random_name(visible_prefix)).string();
        int done = renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
        if (done != 0 && (errno == EINVAL || errno == ENOSYS))
            done = rename(staged.c_str(), name.c_str());
        if (done == 0)
            return name;
        check(errno == EEXIST || errno == ENOTEMPTY, "name the test folder");
    }
}

void start_test_run()
{
    std::filesystem::path temp = std::filesystem::temp_directory_path();
    sweep(temp);
    std::string staged = fresh_dir((temp / (std::string(staging_prefix) + "XXXXXX")).string());
    // Locked before it is named lock, so that no sweep finds a lock free
    // while this process lives.
    std::string lock = staged + "/lock";
    parent_lock = open((lock + ".new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(parent_lock >= 0 && flock(parent_lock, LOCK_EX) == 0, "lock the test folder");
    check(rename((lock + ".new").c_str(), lock.c_str()) == 0, "name the lock");
    parent = put_in_place(staged, temp);
}

// The lock goes last, so that a sweep meanwhile finds the folder locked
// until only the lock and the folder itself are left to remove.
void end_test_run()
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(parent, ignored))
        if (entry.path().filename() != "lock")
            remove_tree(entry.path().string());
    unlink((parent + "/lock").c_str());
    rmdir(parent.c_str());
    close(parent_lock);
    parent_lock = -1;
    parent.clear();
}

std::string make_temp_dir()
{
    if (parent.empty())
        throw std::runtime_error("make_temp_dir before start_test_run");
    return fresh_dir(parent + "/run.XXXXXX");
}

void write_file(const std::string &path, const std::string &bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open for writing");
    // One write may take only part: if 4 of 10 bytes go out, the next call starts at byte 4 with 6
    // left. Empty bytes skip the loop and leave an empty file.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "write");
        done += (size_t)n;
    }
    close(fd);
}

std::string read_to_end(int fd)
{
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, (size_t)n);
    return bytes;
}

std::string read_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "open for reading");
    std::string bytes = read_to_end(fd);
    close(fd);
    return bytes;
}

void make_sparse_file(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open for writing");
    check(ftruncate(fd, size) == 0, "ftruncate");
    close(fd);
}

bool emulated()
{
#ifdef EMULATOR
    return true;
#else
    return false;
#endif
}

static int names_clock_shim(dl_phdr_info *info, size_t, void *)
{
    return strstr(info->dlpi_name, "faketime") != nullptr ? 1 : 0;
}

// The clock shim that this test process runs under, if any: libfaketime, as
// faketime(1) and reprotest's time variation preload it, with its FAKETIME*
// settings, for a run that needs the tests' clock (Scenario::same_clock).
// Every other run goes without it: at its start it may open a descriptor
// for the clock it shares with other processes, which the runs with closed
// or few descriptors would see. Natively it counts only if it is loaded here: a shim built for
// another architecture than the tests' was not, and would only make the
// loader complain on each program's standard error. Under an emulator it is
// the emulator's, which is built for this machine, and cannot be checked.
static std::vector<std::string> clock_shim()
{
    const char *preload = getenv("LD_PRELOAD");
    std::string shims;
    std::istringstream entries(preload != nullptr ? preload : "");
    for (std::string entry; std::getline(entries, entry, ':');)
        if (entry.find("faketime") != std::string::npos)
            shims.append(shims.empty() ? "" : ":").append(entry);
    if (shims.empty() || (!emulated() && dl_iterate_phdr(names_clock_shim, nullptr) == 0))
        return {};
    std::vector<std::string> settings = {"LD_PRELOAD=" + shims};
    for (char **setting = environ; *setting != nullptr; ++setting)
        if (strncmp(*setting, "FAKETIME", 8) == 0)
            settings.emplace_back(*setting);
    return settings;
}

bool same_clock_in_every_zone(std::string *why)
{
    if (clock_shim().empty())
        return true;
    const char *faked = getenv("FAKETIME");
    if (faked == nullptr || *faked == '+' || *faked == '-')
        return true;
    *why = std::string("the clock shim's time, FAKETIME=") + faked +
           ", is a date, which it reads in each process's own time zone";
    return false;
}

// The name of a setting, NAME=value.
static std::string setting_name(const std::string &setting)
{
    return setting.substr(0, setting.find('='));
}

// The program's command line and environment, through the emulator if
// there is one. The emulator would take settings such as LD_PRELOAD for
// itself, so they reach the program as its -E options instead, while the
// clock shim goes to the emulator, whose clock the program reads, and to
// the program not at all. Natively its preload follows the run's own.
static void command(const std::string &program, const Scenario &run, std::vector<std::string> *argv,
                    std::vector<std::string> *env)
{
    std::vector<std::string> shim = run.same_clock ? clock_shim() : std::vector<std::string>{};
    *env = run.env;
#ifdef EMULATOR
    std::istringstream words(EMULATOR);
    for (std::string word; words >> word;)
        argv->push_back(word);
    for (const std::string &setting : shim) {
        argv->push_back("-U");
        argv->push_back(setting_name(setting));
    }
    for (const std::string &setting : run.env) {
        argv->push_back("-E");
        argv->push_back(setting);
    }
    *env = shim;
#else
    for (const std::string &setting : shim) {
        auto own = std::find_if(env->begin(), env->end(), [&](const std::string &mine) {
            return setting_name(mine) == setting_name(setting);
        });
        if (own == env->end())
            env->push_back(setting);
        else if (setting_name(setting) == "LD_PRELOAD")
            own->append(":").append(setting, setting.find('=') + 1);
    }
#endif
    argv->push_back(program);
    argv->insert(argv->end(), run.args.begin(), run.args.end());
}

static bool dropping_privileges()
{
    return geteuid() == 0;
}

static bool drop_privileges()
{
    // The order matters: changing groups and gid needs root, which setuid gives up for good. The
    // same number serves as user and group id.
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
}

bool can_run_unprivileged(std::string *why)
{
    if (!dropping_privileges())
        return true;
    std::string dir = make_temp_dir();
    // A forked probe tries it, since dropping root cannot be undone in the test process. It exits
    // with 1 if the switch fails, 2 if the folder cannot be entered, and 0 if both work.
    pid_t pid = fork();
    if (pid == 0)
        _exit(!drop_privileges() ? 1 : chdir(dir.c_str()) != 0 ? 2 : 0);
    int status = 0;
    waitpid(pid, &status, 0);
    remove_tree(dir);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 1)
        *why = "root cannot switch to the user nobody here";
    else if (code != 0)
        *why = "the user nobody cannot enter the temporary folder " +
               std::filesystem::temp_directory_path().string();
    return code == 0;
}

// A copy that nobody can run, in the run's folder: the build tree may sit in
// a folder that only its owner may enter, such as root's home.
static std::string reachable_copy(const std::string &program, const std::string &dir)
{
    std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
    // copy_file throws if the target exists, so dir must not already hold a file of the program's
    // name.
    std::filesystem::copy_file(program, copy);
    check(chmod(copy.c_str(), 0755) == 0, "chmod");
    return copy;
}

static void prepare_input(const std::string &dir, const Scenario &run)
{
    std::string path = dir + "/input.txt";
    switch (run.input_kind) {
    case Input::file:
        write_file(path, run.input);
        break;
    case Input::missing:
        break;
    case Input::directory:
        check(mkdir(path.c_str(), 0755) == 0, "mkdir");
        break;
    case Input::fifo:
        check(mkfifo(path.c_str(), 0644) == 0, "mkfifo");
        break;
    }
    // Runs last, so it finds input.txt as input_kind made it and may replace it or add to it.
    if (run.prepare)
        run.prepare(dir);
}

// Closes every descriptor from first up; async-signal-safe.
static void close_from(int first)
{
    if (syscall(SYS_close_range, first, ~0U, 0) == 0)
        return;
    // A kernel or an emulator without close_range: every possible one.
    struct rlimit limit;
    // A soft limit of 1024 closes up to 1023; an unlimited or very large one is cut to 65536 to
    // keep the loop short.
    int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? (int)limit.rlim_cur
                                                                               : 65536;
    for (int fd = first; fd < last; ++fd)
        close(fd);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] static void
exec_child(const Scenario &run, const char *dir, int out, int err, char **argv, char **envp)
{
    if (chdir(dir) != 0)
        _exit(126);
    // Standard input first: opened after a closed standard output, it
    // would take descriptor 1.
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    // If the test process had no standard input, open itself returned 0, and closing that would
    // undo the redirection.
    if (null_fd != STDIN_FILENO)
        close(null_fd);
    // The copies dup2 makes do not inherit O_CLOEXEC, so they survive execve although the
    // originals were opened with it.
    dup2(err, STDERR_FILENO);
    if (out >= 0)
        dup2(out, STDOUT_FILENO);
    else
        close(STDOUT_FILENO);
    if (run.close_stdin)
        close(STDIN_FILENO);
    if (run.close_stderr)
        close(STDERR_FILENO);
    if (run.own_session && setsid() < 0)
        _exit(126);
    // Only the standard three reach the program, as from a shell: whatever
    // else the test process inherited (CTest may leave it descriptors)
    // would change what a descriptor limit leaves the program.
    close_from(STDERR_FILENO + 1);
    (void)signal(SIGPIPE, run.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (run.address_space != 0) {
        struct rlimit limit = {run.address_space, run.address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    // Lowered only after close_from, whose fallback loop takes its end from this same limit.
    if (run.open_files != 0) {
        struct rlimit limit = {run.open_files, run.open_files};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    struct rlimit file_size = {run.file_size, run.file_size};
    struct rlimit cpu = {run.cpu_seconds, run.cpu_seconds};
    if (setrlimit(RLIMIT_FSIZE, &file_size) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0)
        _exit(126);
    // Comes after the limits, because raising a hard limit above the inherited one needs root.
    if (run.unprivileged && dropping_privileges() && !drop_privileges())
        _exit(126);
    // Returns only on failure. argv[0] is used as a path, with no search through PATH.
    execve(argv[0], argv, envp);
    _exit(127);
}

// The result points into the strings themselves, so they must outlive it and stay unchanged. The
// closing null is what execve needs to find the end.
static std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    result.reserve(strings.size() + 1);
    for (std::string &s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

Child start(const std::string &program, const Scenario &run)
{
    Child child;
    child.output = run.output;
    // With a shared folder prepare_input is skipped, so input, input_kind and prepare have no
    // effect.
    child.owns_dir = run.shared_dir.empty();
    child.dir = child.owns_dir ? make_temp_dir() : run.shared_dir;
    if (child.owns_dir)
        prepare_input(child.dir, run);

    // -1 stands for an end that is not open; finish and the destructor pass over it.
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (run.stderr_to_file) {
        // Lies beside the run's folder, not in it, so the program does not find an extra file
        // there. Removing the folder therefore does not remove it, and it is unlinked separately.
        child.err_path = child.dir + ".stderr.XXXXXX";
        err_pipe[1] = mkostemp(child.err_path.data(), O_CLOEXEC);
        check(err_pipe[1] >= 0, "make stderr file");
    } else {
        check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    }
    int out = -1;
    switch (run.output) {
    case Output::pipe:
    case Output::reader_gone:
        check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
        out = out_pipe[1];
        // The reader goes before the fork, so even the program's first write meets a broken pipe.
        if (run.output == Output::reader_gone) {
            close(out_pipe[0]);
            out_pipe[0] = -1;
        }
        break;
    case Output::file:
        child.out_path = child.dir + ".stdout.XXXXXX";
        out = mkostemp(child.out_path.data(), O_CLOEXEC);
        check(out >= 0, "make stdout file");
        break;
    case Output::dev_full:
        out = open("/dev/full", O_WRONLY | O_CLOEXEC);
        check(out >= 0, "open /dev/full");
        break;
    case Output::closed:
        break;
    case Output::appended_to_input:
    case Output::over_input:
        // Neither mode creates or truncates: input.txt must exist and keeps its bytes. over_input
        // writes from offset 0 over them, the other always at the end.
        out = open((child.dir + "/input.txt").c_str(),
                   O_CLOEXEC | (run.output == Output::over_input ? O_RDWR : O_WRONLY | O_APPEND));
        check(out >= 0, "open input.txt as stdout");
        break;
    case Output::given:
        out = run.stdout_fd;
        break;
    }

    bool copied = run.unprivileged && dropping_privileges();
    std::vector<std::string> argv_strings, env_strings;
    command(copied ? reachable_copy(program, child.dir) : program, run, &argv_strings,
            &env_strings);
#ifdef COVERAGE
    // nobody may not write its coverage counts into the build tree and would
    // say so on standard error; they go to the run's folder instead.
    if (copied) {
        std::string counts = child.dir + "/counts";
        // mkdir's mode is cut by the umask, 0777 to 0755 under 022, so chmod sets it again.
        check(mkdir(counts.c_str(), 0777) == 0 && chmod(counts.c_str(), 0777) == 0, "mkdir");
        env_strings.push_back("GCOV_PREFIX=" + counts);
    }
#endif
    // Built once the strings are final, as a later push_back could move them, and before the fork,
    // as the child must not allocate.
    std::vector<char *> argv = pointers(argv_strings);
    std::vector<char *> envp = pointers(env_strings);

    child.pid = fork();
    check(child.pid >= 0, "fork");
    if (child.pid == 0)
        exec_child(run, child.dir.c_str(), out, err_pipe[1], argv.data(), envp.data());
    if (out >= 0 && run.output != Output::given)
        close(out);
    // The test process must not keep a write end: finish would then never see the end of the
    // stream.
    close(err_pipe[1]);
    child.out_fd = out_pipe[0];
    child.err_fd = err_pipe[0];
    return child;
}

int open_input_fifo(const Child &child)
{
    std::string path = child.dir + "/input.txt";
    // 2000 tries 10 ms apart make the 20 seconds. Any failure to open is retried, so a FIFO that
    // does not exist also takes the full time.
    for (int tries = 0; tries < 2000; ++tries) {
        // Without a reader this fails with ENXIO instead of waiting.
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Back to blocking, so that a caller's writes wait when the pipe is full instead of
            // failing.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        usleep(10000);
    }
    return -1;
}

Outcome finish(Child &child)
{
    Outcome outcome;
    struct pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&outcome.out, &outcome.err};
    int open_count = (child.out_fd >= 0) + (child.err_fd >= 0);
    // Both streams are drained together. Reading one to its end first could hang, with the program
    // blocked on the other's full pipe.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN, since a closed pipe may report only POLLHUP;
            // the read then returns 0 and ends that stream. poll itself ignores negative
            // descriptors.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[65536];
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, (size_t)n);
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            --open_count;
        }
    }
    child.out_fd = child.err_fd = -1;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    // Cleared so that the destructor does not signal a process id that may since belong to another
    // process.
    child.pid = -1;
    // Read only after the program is reaped, when all its own writes are in the file.
    if (child.output == Output::file) {
        outcome.out = read_file(child.out_path);
        unlink(child.out_path.c_str());
    }
    if (!child.err_path.empty()) {
        outcome.err = read_file(child.err_path);
        unlink(child.err_path.c_str());
        child.err_path.clear();
    }
    if (child.owns_dir)
        remove_tree(child.dir);
    child.dir.clear();
    return outcome;
}

Child::Child(Child &&other) noexcept
{
    *this = std::move(other);
}

// Swapping hands this object's old child to other, whose destructor then ends it. In the move
// constructor other receives the defaults and so has nothing to clean up.
Child &Child::operator=(Child &&other) noexcept
{
    std::swap(pid, other.pid);
    std::swap(out_fd, other.out_fd);
    std::swap(err_fd, other.err_fd);
    std::swap(dir, other.dir);
    std::swap(output, other.output);
    std::swap(owns_dir, other.owns_dir);
    std::swap(out_path, other.out_path);
    std::swap(err_path, other.err_path);
    return *this;
}

Child::~Child()
{
    // Killed and reaped before the folder goes, so the program is no longer writing there during
    // the removal.
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {out_fd, err_fd})
        if (fd >= 0)
            close(fd);
    for (const std::string &path : {out_path, err_path})
        if (!path.empty())
            unlink(path.c_str());
    if (owns_dir && !dir.empty())
        remove_tree(dir);
}

Outcome run_program(const std::string &program, const Scenario &run)
{
    Child child = start(program, run);
    return finish(child);
}

bool address_space_limits_work()
{
#ifdef SANITIZED
    return false;
#else
    return !emulated();
#endif
}

rlim_t least_address_space(const std::string &program, Scenario run,
                           const std::function<bool(const Outcome &)> &enough)
{
    // Halves the gap between a size taken to fail and one taken to work: 128 MiB is tried first,
    // and 14 runs bring 256 MiB down to 16 KiB. The upper end is assumed, not run, so a result of
    // 256 MiB does not show that it is enough. The smallest size tried is 16 KiB, so 0, which
    // would mean no limit, never occurs.
    rlim_t fails = 0, works = rlim_t{256} << 20;
    while (works - fails > (16 << 10)) {
        run.address_space = (fails + works) / 2;
        (enough(run_program(program, run)) ? works : fails) = run.address_space;
    }
    return works;
}
