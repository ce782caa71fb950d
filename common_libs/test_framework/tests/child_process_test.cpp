// Tests of battle_test::ChildProcess against real child processes (sh,
// printf, cat, ...), with a FIFO-driven helper script where a test needs to
// decide when the child may go on.
#include "child_process.hpp"

#include <battle_test/child_cleanup.hpp>
#include <battle_test/errors.hpp>
#include <test_support/environment.hpp>
#include <test_support/processes.hpp>
#include "child_registry.hpp"
#include "unique_fd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using battle_test::ChildProcess;
using battle_test::OSError;
using battle_test::ReadStatus;
using battle_test::UniqueFd;
namespace child_registry = battle_test::child_registry;
using test_support::openDescriptors;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The folder of the helper scripts, built on the TEST_DATA_DIR macro; startSilent runs
// print_then_wait.sh from it.
const std::string kHelperDir = std::string(TEST_DATA_DIR) + "/child_process";

// Reads without a deadline, so it returns once the output has ended. A child that waits for its
// stdin must be given the end of it first, or this blocks.
std::vector<std::string> readAllLines(ChildProcess& child) {
    std::vector<std::string> lines;
    std::string line;
    while (child.readLine(line)) lines.push_back(line);
    EXPECT_EQ(line, "") << "the end of output must leave the line empty";
    return lines;
}

// True once `pid` has been reaped: no zombie or live child of that number.
bool reaped(pid_t pid) {
    int status = 0;
    // WNOHANG makes a running child give 0 instead of blocking, and ECHILD means that no such
    // child is left. A zombie found here is reaped by this very call while the answer is still
    // false, so a second call would say true.
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// The children noted in the registry that `baseline` did not hold, in order.
std::vector<pid_t> notedSince(const std::vector<pid_t>& baseline) {
    std::vector<pid_t> noted;
    for (const pid_t pid : child_registry::live()) {
        // Comparing with a baseline keeps children that earlier tests left in the registry out of
        // the result.
        if (std::find(baseline.begin(), baseline.end(), pid) == baseline.end()) noted.push_back(pid);
    }
    // Sorted by number, so that callers can compare with a fixed list whatever order the registry
    // gives.
    std::sort(noted.begin(), noted.end());
    return noted;
}

// Blocks until the child has ended, without reaping it.
void waitUntilEndedUnreaped(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place, so the code under test is still the one to reap it. A
    // failed assertion here returns from this helper, not from the calling test.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0) << std::strerror(errno);
}

// A scratch directory, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    // Must stay declared before dir_, which is initialised from its path.
    test_support::TempDir temp_;
    const fs::path dir_{temp_.path()};
};

// ---------------------------------------------------------------- starting

TEST(ChildProcessStart, PassesEveryArgumentUnchangedWithoutAShell) {
    // Each row holds text that a shell would split, expand or treat as an operator. It must reach
    // the child byte for byte, empty arguments included.
    const std::vector<std::vector<std::string>> cases = {
        {"plain"},
        {"two words", "  leading and trailing  "},
        {""},
        {"", "", "between empties"},
        {"'single quoted'", "\"double quoted\"", "it's"},
        {"$HOME", "${PATH}", "*", "?", "~", "`id`", "$(id)"},
        {"a;b", "c|d", "e&&f", "g>h", "i<j", "#k"},
        {"back\\slash", "tab\there", "line\nbreak"},
        {"utf-8 \xc3\xa9\xe2\x82\xac"},
    };
    for (const auto& args : cases) {
        std::string expected;
        // printf uses its format again for each further argument, so one "<%s>" brackets them all:
        // {"", "", "between empties"} prints "<><><between empties>". The brackets make empty
        // arguments and outer blanks visible.
        std::vector<std::string> fullArgs = {"<%s>"};
        for (const auto& a : args) {
            expected += "<" + a + ">";
            fullArgs.push_back(a);
        }
        SCOPED_TRACE(expected);
        ChildProcess child = ChildProcess::start("printf", fullArgs);
        EXPECT_EQ(child.readAll(), expected);
        EXPECT_EQ(child.waitForExit(), 0);
        child.close();
    }
}

TEST(ChildProcessStart, ArgvZeroIsTheProgramNameFollowedByTheArguments) {
    // The arguments after the script become the shell's $0, $1 and so on. The script does not use
    // them, so they are there just to be found in the command line.
    const std::vector<std::string> args = {"-c", "echo ready; read x; exit 0", "a b", "", "'q'", "$HOME"};
    // sh waits on its stdin, which stays open until close(), so its command
    // line can be read while it runs; once it has printed, its exec is
    // complete and the command line is in place.
    ChildProcess child = ChildProcess::start("sh", args);
    std::string ready;
    ASSERT_TRUE(child.readLine(ready));
    ASSERT_EQ(ready, "ready");
    std::ifstream in("/proc/" + std::to_string(child.pid()) + "/cmdline", std::ios::binary);
    ASSERT_TRUE(in) << "child " << child.pid() << " is gone";
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    std::size_t from = 0;
    // The kernel ends each argument with a NUL. From "sh\0-c\0" the first turn takes "sh" and sets
    // from to 3, the second takes "-c". Two NULs in a row give an empty string, which is kept as
    // the empty argument it stands for.
    for (std::size_t nul = 0; (nul = raw.find('\0', from)) != std::string::npos; from = nul + 1) {
        argv.push_back(raw.substr(from, nul - from));
    }
    std::vector<std::string> expected = {"sh"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(argv, expected);
    // Closing comes first: the shell sits in read until its stdin ends, and a wait without a limit
    // would block before that.
    child.close();
    EXPECT_EQ(child.waitForExit(), 0);
}

class ChildProcessWorkingDir : public TempDirTest {};

TEST_F(ChildProcessWorkingDir, IsEnteredAndEmptyKeepsTheCurrentOne) {
    ChildProcess inDir = ChildProcess::start("pwd", {}, dir_.string());
    EXPECT_EQ(readAllLines(inDir), std::vector<std::string>{dir_.string()});
    EXPECT_EQ(inDir.waitForExit(), 0);

    // No folder is passed here, so the child must stay in the one this process is in.
    ChildProcess here = ChildProcess::start("pwd", {});
    EXPECT_EQ(readAllLines(here), std::vector<std::string>{fs::current_path().string()});
    EXPECT_EQ(here.waitForExit(), 0);
}

TEST(ChildProcessStart, EnvironmentIsInherited) {
    const char* name = "CHILD_PROCESS_TEST_VALUE";
    const std::string value = "set by the parent, with spaces = and $ signs";
    // Set while the test runs, so the child sees the value only if start hands on the environment
    // as it is at that moment.
    ASSERT_EQ(::setenv(name, value.c_str(), 1), 0);
    ChildProcess child = ChildProcess::start("printenv", {name});
    const std::vector<std::string> lines = readAllLines(child);
    ::unsetenv(name);
    EXPECT_EQ(lines, std::vector<std::string>{value});
    EXPECT_EQ(child.waitForExit(), 0);
}

TEST(ChildProcessStart, StderrIsMergedIntoTheOutputInOrder) {
    // Both streams share one pipe, which keeps the order in which the shell wrote. Two pipes would
    // lose the order between "out1" and "err1".
    ChildProcess child =
        ChildProcess::start("sh", {"-c", "echo out1; echo err1 >&2; echo out2; echo err2 1>&2; exit 4"});
    EXPECT_EQ(readAllLines(child), (std::vector<std::string>{"out1", "err1", "out2", "err2"}));
    EXPECT_EQ(child.waitForExit(), 4);
}

// ------------------------------------------------------- start failures

class ChildProcessStartFailure : public TempDirTest {};

// Each row makes one step of starting fail: finding the program, running it, or entering the
// folder. The caller must get the same kind of error for all of them, and nothing may be left
// behind.
TEST_F(ChildProcessStartFailure, RaisesOSErrorWithTheExactMessageAndLeaksNoDescriptor) {
    const fs::path notExecutable = dir_ / "not_executable";
    std::ofstream(notExecutable) << "#!/bin/sh\necho never\n";
    // The new permissions replace the old ones, so no execute bit is left for anyone and running
    // the file gives EACCES even to root.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path aFile = dir_ / "a_file";
    std::ofstream(aFile) << "x";

    struct Case {
        std::string program;
        std::string workingDir;
        int error;
    };
    const std::vector<Case> cases = {
        {"no-such-program-child-process-test", "", ENOENT},
        {"/no/such/dir/program", "", ENOENT},
        {notExecutable.string(), "", EACCES},
        {"", "", ENOENT},
        {"sh", (dir_ / "missing").string(), ENOENT},
        {"sh", aFile.string(), ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("program '" + c.program + "' in '" + c.workingDir + "'");
        const std::string text = std::strerror(c.error);
        // The message names the program also when the folder is at fault: "sh" in a missing folder
        // reads as a command 'sh' that could not be found, with the system's text for the folder's
        // error.
        const std::string expected =
            text + "\nAdditional info: Could not find command: '" + c.program + "'. OS error: " + text;
        // Taken before the start, because the pipes and the registry entry of a failed start have
        // to be undone by the time the exception arrives.
        const auto before = openDescriptors();
        const std::vector<pid_t> liveBefore = child_registry::live();
        try {
            ChildProcess child = ChildProcess::start(c.program, {"-c", "echo started"}, c.workingDir);
            // If a start succeeds by mistake, its output goes into the failure text and the child
            // is waited for, so it does not disturb the rows that follow.
            ADD_FAILURE() << "started pid " << child.pid() << ", output: " << child.readAll();
            child.waitForExit();
        } catch (const OSError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
            EXPECT_STREQ(e.kind(), "OSError");
        }
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(notedSince(liveBefore), std::vector<pid_t>{}) << "the failed child is still noted";
    }
}

// The program is looked up on PATH as execvp does it: entries in order, a
// denied candidate passed over (and reported only when nothing else is
// found), an empty entry meaning the current folder, which is the working
// directory the child enters.
TEST_F(ChildProcessStartFailure, PathIsSearchedInOrderPassingOverWhatCannotRun) {
    const fs::path denied = dir_ / "denied";
    const fs::path runs = dir_ / "runs";
    fs::create_directories(denied);
    fs::create_directories(runs);
    // The two tools print different words, so the output tells which one ran.
    std::ofstream(denied / "tool") << "#!/bin/sh\necho denied\n";
    fs::permissions(denied / "tool", fs::perms::owner_read | fs::perms::owner_write);
    // The script names /bin/sh in full and uses just the built-in echo, so it runs whatever PATH a
    // row sets.
    std::ofstream(runs / "tool") << "#!/bin/sh\necho runs\n";
    fs::permissions(runs / "tool", fs::perms::owner_all);

    struct Case {
        std::string path;
        std::string workingDir;
        std::string output;  // empty: the start fails with EACCES
    };
    // In the fourth row the missing folder comes after the denied file, and EACCES must still be
    // reported, not the later ENOENT. In the last row the two colons enclose an empty entry, so
    // the tool is found in the working directory before /bin is tried.
    const std::vector<Case> cases = {
        {denied.string() + ":" + runs.string(), "", "runs\n"},
        {(dir_ / "missing").string() + ":" + runs.string(), "", "runs\n"},
        {denied.string(), "", ""},
        {denied.string() + ":" + (dir_ / "missing").string(), "", ""},
        {"", runs.string(), "runs\n"},
        {denied.string() + "::/bin", runs.string(), "runs\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("PATH='" + c.path + "' in '" + c.workingDir + "'");
        test_support::ScopedEnv env;
        env.set("PATH", c.path);
        // An empty output marks the rows where no candidate can run.
        if (c.output.empty()) {
            const std::string text = std::strerror(EACCES);
            try {
                ChildProcess child = ChildProcess::start("tool", {}, c.workingDir);
                ADD_FAILURE() << "started, output: " << child.readAll();
                child.waitForExit();
            } catch (const OSError& e) {
                EXPECT_EQ(std::string(e.what()),
                          text + "\nAdditional info: Could not find command: 'tool'. OS error: " + text);
            }
            continue;
        }
        ChildProcess child = ChildProcess::start("tool", {}, c.workingDir);
        EXPECT_EQ(child.readAll(), c.output);
        EXPECT_EQ(child.waitForExit(), 0);
    }
}

TEST_F(ChildProcessStartFailure, NulByteInAnArgumentIsRefusedNotCutShort) {
    const auto before = openDescriptors();
    // The explicit length keeps the NUL inside the string. Programs receive C strings, so without
    // a check the child would print "a" and the rest would be lost.
    EXPECT_THROW((void)ChildProcess::start("printf", {std::string("a\0b", 3)}), OSError);
    // Cut at the NUL this would be "/tmp", a folder that exists, and the child would start in the
    // wrong place without an error.
    EXPECT_THROW((void)ChildProcess::start("printf", {"x"}, std::string("/tmp\0x", 6)), OSError);
    EXPECT_EQ(openDescriptors(), before);
}

// ------------------------------------------------------------ descriptors

TEST(ChildProcessDescriptors, StartOpensThreeCloseOnExecDescriptorsAndReleasesThem) {
    // Follows the descriptors of this process through the life of one child: three more after the
    // start, one after close(), none after the wait.
    const auto before = openDescriptors();
    {
        ChildProcess child = ChildProcess::start("cat", {});
        auto after = openDescriptors();
        std::map<int, std::string> added;
        for (const auto& [fd, target] : after) {
            // Keeps the numbers that were not open before the start, together with what they point
            // to.
            if (!before.count(fd)) added[fd] = target;
        }
        ASSERT_EQ(added.size(), 3u) << "stdin pipe, output pipe and pidfd";
        int pipes = 0;
        int pidfds = 0;
        for (const auto& [fd, target] : added) {
            SCOPED_TRACE(std::to_string(fd) + " -> " + target);
            // Close-on-exec matters for other children: one that inherited the write end of this
            // stdin pipe would keep it open, and cat would not see its end after close().
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            // Each comparison adds 0 or 1. The pidfd is searched for anywhere in the link text, as
            // other characters may stand around the word.
            pipes += target.rfind("pipe:", 0) == 0;
            pidfds += target.find("pidfd") != std::string::npos;
        }
        EXPECT_EQ(pipes, 2);
        EXPECT_EQ(pidfds, 1);
        EXPECT_TRUE(added.count(child.outputFd()));

        child.close();
        EXPECT_EQ(child.outputFd(), -1);
        EXPECT_EQ(openDescriptors().size(), before.size() + 1) << "only the pidfd is left for waiting";
        EXPECT_EQ(child.waitForExit(), 0) << "cat ends when its stdin is closed";
        // The wait gives up the pidfd once the child is reaped, so the descriptors are back to the
        // start while the object still exists.
        EXPECT_EQ(openDescriptors(), before);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(ChildProcessDescriptors, ChildSeesOnlyItsThreeStandardStreams) {
    // Descriptors of another live child and one opened without close-on-exec
    // by other code must not reach the new child.
    ChildProcess other = ChildProcess::start("cat", {});
    // Opened without O_CLOEXEC on purpose: it would pass through exec, so start itself has to keep
    // it from the child.
    const int foreign = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(foreign, 0);

    // ls lists the shell's descriptors, not its own (the shell waits for it).
    ChildProcess child =
        ChildProcess::start("sh", {"-c", "ls /proc/$$/fd; readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2; exit 0"});
    // Both ends of a pipe show the same "pipe:[number]" text. The read end held here can therefore
    // be compared with what the child sees as its stdout and stderr.
    const std::string outputPipe = fs::read_symlink("/proc/self/fd/" + std::to_string(child.outputFd()));
    const std::vector<std::string> lines = readAllLines(child);
    ::close(foreign);
    EXPECT_EQ(child.waitForExit(), 0);

    // Three names from ls and three link targets from readlink. A seventh line would be an extra
    // descriptor in the child, and the index checks below need all six.
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(lines[3].rfind("pipe:", 0), 0u) << lines[3];
    EXPECT_NE(lines[3], outputPipe) << "stdin is a pipe of its own";
    EXPECT_EQ(lines[4], outputPipe) << "stdout is the output pipe";
    EXPECT_EQ(lines[5], outputPipe) << "stderr is the same pipe";

    other.close();
    EXPECT_EQ(other.waitForExit(), 0);
}

// Runs with SIGPIPE ignored and SIGUSR1 blocked in the parent, as the test
// program itself may; restores both afterwards.
class ChildProcessSignals : public ::testing::Test {
protected:
    // An ignored signal stays ignored and a blocked one stays blocked across exec, so a child
    // would start with both unless start resets them.
    void SetUp() override {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe_), 0);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        // Keeps the whole former mask, which TearDown puts back as it was instead of merely
        // unblocking SIGUSR1.
        ASSERT_EQ(::sigprocmask(SIG_BLOCK, &block, &oldMask_), 0);
    }
    void TearDown() override {
        ::sigaction(SIGPIPE, &oldPipe_, nullptr);
        ::sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    struct sigaction oldPipe_ = {};
    sigset_t oldMask_{};
};

TEST_F(ChildProcessSignals, ChildStartsWithDefaultDispositionsAndAnEmptyMask) {
    // grep reads the status of its own process, so the masks are those of the started child. A
    // mask line is a name, a colon and a hexadecimal number.
    ChildProcess child = ChildProcess::start("grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    std::map<std::string, unsigned long long> masks;
    for (const std::string& line : readAllLines(child)) {
        const auto colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        // In these masks signal n is bit n - 1. SIGPIPE is 13 on Linux, so a child that still
        // ignored it would show 0x1000 in SigIgn.
        masks[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
    }
    EXPECT_EQ(child.waitForExit(), 0);
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks["SigIgn"] & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is back to default";
    // glibc's posix_spawn leaves its own reserved signals (32 up to SIGRTMIN)
    // ignored in the child; every signal a program can use is at its default.
    unsigned long long reserved = 0;
    // SIGRTMIN is read at run time. Where it is 34, this sets the bits of signals 32 and 33, which
    // the next check leaves out.
    for (int sig = 32; sig < SIGRTMIN; ++sig) reserved |= 1ull << (sig - 1);
    EXPECT_EQ(masks["SigIgn"] & ~reserved, 0u) << std::hex << masks["SigIgn"];
    EXPECT_EQ(masks["SigBlk"], 0u);
}

TEST_F(ChildProcessSignals, ChildWritingToAClosedOutputDiesOfSigpipe) {
    // The read holds the child back until close(). The endless loop then makes sure that some
    // write finds the output without a reader, whichever end of the two pipes is closed first.
    ChildProcess child = ChildProcess::start("sh", {"-c", "read x; while :; do echo y; done"});
    child.close();  // stdin EOF lets it go on, and its output has no reader
    // With SIGPIPE still ignored it would loop on EPIPE and be killed at the limit.
    EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now() + 10s), 128 + SIGPIPE);
}

// ------------------------------------------------------------ reading lines

TEST(ChildProcessReadLine, SplitsOnLfAndCrLf) {
    struct Case {
        std::string output;
        std::vector<std::string> lines;
    };
    // An empty output has no lines, but a single "\n" has one empty line. A carriage return is
    // dropped just before a line feed and stays as text elsewhere. Text after the last line feed
    // counts as a line.
    const std::vector<Case> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"mixed\r\nlf\nend", {"mixed", "lf", "end"}},
        {"last line without newline", {"last line without newline"}},
        {"", {}},
        {"\n", {""}},
        {"\n\r\n\n", {"", "", ""}},
        {"lone\rcarriage return\n", {"lone\rcarriage return"}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.output));
        ChildProcess child = ChildProcess::start("printf", {"%s", c.output});
        EXPECT_EQ(readAllLines(child), c.lines);
        // The old content shows whether the end of output really clears the string.
        std::string line = "stale";
        EXPECT_FALSE(child.readLine(line)) << "the end stays the end";
        EXPECT_EQ(line, "");
        // With a deadline the end must be reported as End, not as a time-out after a second of
        // waiting.
        EXPECT_EQ(child.readLine(line, ChildProcess::Clock::now() + 1s), ReadStatus::End);
        EXPECT_EQ(child.waitForExit(), 0);
    }
}

TEST(ChildProcessReadLine, ManyLinesOfALargeOutputArriveIntact) {
    const int count = 200000;  // about 1.3 MiB, many pipe-fulls
    ChildProcess child = ChildProcess::start("seq", {"1", std::to_string(count)});
    std::string line;
    int expected = 1;
    while (child.readLine(line)) {
        // A plain comparison instead of an expectation for each line: FAIL returns at the first
        // wrong line, so one lost line does not cause thousands of failures.
        if (line != std::to_string(expected)) {
            FAIL() << "line " << expected << " read as '" << line << "'";
        }
        ++expected;
    }
    // The counter stands one past the last line read, so this also catches an output that ends
    // early.
    EXPECT_EQ(expected, count + 1);
    EXPECT_EQ(child.waitForExit(), 0);
}

TEST(ChildProcessReadLine, OneLineLargerThanThePipeIsReturnedWhole) {
    // 3 MiB, that is 3145728 bytes, against the usual 64 KiB of a Linux pipe: the line has to be
    // put together from many reads.
    const std::size_t size = 3u << 20;
    ChildProcess child = ChildProcess::start(
        "sh", {"-c", "head -c " + std::to_string(size) + " /dev/zero | tr '\\0' x; printf '\\r\\nnext'"});
    std::string line;
    ASSERT_TRUE(child.readLine(line));
    // The size is exact, so the carriage return before the line feed is not part of the line.
    EXPECT_EQ(line.size(), size);
    EXPECT_EQ(line.find_first_not_of('x'), std::string::npos);
    ASSERT_TRUE(child.readLine(line));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(child.readLine(line));
    EXPECT_EQ(child.waitForExit(), 0);
}

// A child that prints a first part without a line feed and then stays silent
// until the test writes to the FIFO `release`.
class ChildProcessSilentChild : public TempDirTest {
protected:
    void SetUp() override {
        release_ = (dir_ / "release").string();
        ASSERT_EQ(::mkfifo(release_.c_str(), 0600), 0) << std::strerror(errno);
    }
    // The first part must not be empty: the poll below would then find nothing to read and run
    // into its limit of 10 seconds.
    ChildProcess startSilent(const std::string& first, const std::string& rest) {
        ChildProcess child = ChildProcess::start(kHelperDir + "/print_then_wait.sh", {first, release_, rest});
        // Make sure the first part is in the pipe before the timed read.
        pollfd p{child.outputFd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the helper printed nothing";
        return child;
    }
    // Opening a FIFO for writing waits until the child has opened it for reading, so the release
    // cannot come too early. A second call could wait for a reader that does not come.
    void releaseChild() {
        const int fd = ::open(release_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }
    std::string release_;
};

// A timed-out readLine gives the caller nothing, and the part already read stays in the
// ChildProcess. "par" is thus kept across two time-outs and comes back joined to "tial".
TEST_F(ChildProcessSilentChild, BoundedReadLineTimesOutAtTheDeadlineAndKeepsThePartialLine) {
    ChildProcess child = startSilent("par", "tial");
    std::string line = "stale";
    const auto deadline = ChildProcess::Clock::now() + 200ms;
    EXPECT_EQ(child.readLine(line, deadline), ReadStatus::TimedOut);
    // Taken right after the call, so that the checks themselves do not count as time spent in it.
    const auto returned = ChildProcess::Clock::now();
    EXPECT_EQ(line, "");
    EXPECT_GE(returned, deadline) << "gave up before the deadline";
    // The slack is wide so that a loaded machine does not fail the test, yet an endless wait still
    // would.
    EXPECT_LT(returned, deadline + 5s) << "blocked long past the deadline";
    EXPECT_EQ(child.exitCode(), std::nullopt) << "the child is still waiting";

    // A deadline already past gives up at once, and still loses nothing.
    EXPECT_EQ(child.readLine(line, ChildProcess::Clock::now() - 1s), ReadStatus::TimedOut);

    releaseChild();
    ASSERT_EQ(child.readLine(line, ChildProcess::Clock::now() + 10s), ReadStatus::Line);
    EXPECT_EQ(line, "partial");
    EXPECT_EQ(child.readLine(line, ChildProcess::Clock::now() + 10s), ReadStatus::End);
    EXPECT_EQ(child.waitForExit(), 0);
}

// Unlike readLine, readAll hands over what has arrived when it times out. It appends to the
// string, so "kept:" stays in front, and a later call goes on without repeating anything.
TEST_F(ChildProcessSilentChild, BoundedReadAllAppendsWhatArrivedAndGoesOnLater) {
    ChildProcess child = startSilent("first part", "and the rest");
    std::string out = "kept:";
    EXPECT_EQ(child.readAll(out, ChildProcess::Clock::now() + 200ms), ReadStatus::TimedOut);
    EXPECT_EQ(out, "kept:first part");
    EXPECT_EQ(child.readAll(out, ChildProcess::Clock::now() - 1s), ReadStatus::TimedOut);
    EXPECT_EQ(out, "kept:first part");

    releaseChild();
    EXPECT_EQ(child.readAll(out, ChildProcess::Clock::now() + 10s), ReadStatus::End);
    // There is no blank between the parts because neither holds one; the line feed comes from the
    // helper.
    EXPECT_EQ(out, "kept:first partand the rest\n");
    EXPECT_EQ(child.waitForExit(), 0);
}

// Mixing the two kinds of read must lose nothing: text that readLine has taken from the pipe
// without returning it belongs to the next readAll.
TEST_F(ChildProcessSilentChild, ReadAllTakesWhatReadLineLeftBuffered) {
    ChildProcess child = startSilent("line one\nhalf", " done\nlast");
    std::string line;
    ASSERT_EQ(child.readLine(line, ChildProcess::Clock::now() + 10s), ReadStatus::Line);
    EXPECT_EQ(line, "line one");
    // This time-out leaves "half" unreturned, since its line has no end yet. readAll must put it
    // in front of " done", which it reads from the pipe later.
    EXPECT_EQ(child.readLine(line, ChildProcess::Clock::now() + 100ms), ReadStatus::TimedOut);
    releaseChild();
    EXPECT_EQ(child.readAll(), "half done\nlast\n");
    EXPECT_EQ(child.waitForExit(), 0);
}

// Whether each line held the marker, as scanLine reports it, until the end.
// A time-out (the helper waiting for its release) is passed over once: then
// the helper is released.
std::vector<bool> scanAllLines(ChildProcess& child, std::string_view marker, const std::function<void()>& release) {
    std::vector<bool> holds;
    bool released = false;
    for (;;) {
        // Starts as true, so that scanLine has to clear it for a line without the marker and at
        // the end of output.
        bool holdsMarker = true;
        const ReadStatus status = child.scanLine(marker, holdsMarker, ChildProcess::Clock::now() + 200ms);
        if (status == ReadStatus::End) {
            EXPECT_FALSE(holdsMarker) << "the end holds no marker";
            return holds;
        }
        if (status == ReadStatus::TimedOut) {
            EXPECT_FALSE(released) << "timed out after the helper was released";
            // Ends the loop after a second time-out; a child that hangs would otherwise keep it
            // going for ever.
            if (released) return holds;
            release();
            released = true;
            continue;
        }
        holds.push_back(holdsMarker);
    }
}

// The helper prints the first part, and the rest with a line feed only once
// the test has seen the first part time out: the marker, or a near miss,
// split between two reads, with the unfinished line cut down in between.
TEST_F(ChildProcessSilentChild, ScanLineFindsTheMarkerAnywhereInALineAlsoSplitBetweenReads) {
    struct Case {
        std::string first;
        std::string rest;
        std::vector<bool> holds;  // per line
    };
    const std::string longRun(100000, 'x');  // more than one read's chunk
    // A tail of three characters is enough to find a split "MARK": after "MAR" the next "K"
    // completes it. "MA", a long run and then "RK" must not match, so the tail has to move on with
    // the text. "MARK" before a long run must still count when the line ends much later.
    const std::vector<Case> cases = {
        {"xxMA", "RKyy", {true}},
        {"MAR", "K", {true}},
        {"M", "ARK", {true}},
        {"MA", "XRK", {false}},
        {"MAR", "k", {false}},
        {"MARK and more", " of the same line", {true}},
        {"a\nMAR", "K\nb", {false, true, false}},
        {"xMARKx\nMARK", "", {true, true}},
        {"no marker\nMA", "", {false, false}},
        {longRun + "MA", "RK", {true}},
        {"MA" + longRun, "RK", {false}},
        {"MARK" + longRun, longRun, {true}},
    };
    for (const Case& c : cases) {
        // Just the first 20 characters are shown, as some rows hold 100000 and more.
        SCOPED_TRACE(::testing::PrintToString(c.first.substr(0, 20)) + " | " +
                     ::testing::PrintToString(c.rest.substr(0, 20)));
        ChildProcess child = startSilent(c.first, c.rest);
        EXPECT_EQ(scanAllLines(child, "MARK", [this] { releaseChild(); }), c.holds);
        EXPECT_EQ(child.waitForExit(), 0);
    }
}

TEST(ChildProcessScanLine, LastLineWithoutLineFeedIsScannedToo) {
    struct Case {
        std::string output;
        std::vector<bool> holds;
    };
    // The end of output ends a line as a line feed does: "MAR" is one line without the marker,
    // while an empty output has no line at all.
    const std::vector<Case> cases = {
        {"MARK", {true}}, {"a\r\nxMARK", {false, true}}, {"MARK\n", {true}}, {"MAR", {false}}, {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.output));
        ChildProcess child = ChildProcess::start("printf", {"%s", c.output});
        // printf ends without waiting for anything, so a call of the release function is itself an
        // error.
        EXPECT_EQ(scanAllLines(child, "MARK", [] { ADD_FAILURE() << "a printf child timed out"; }), c.holds);
        EXPECT_EQ(child.waitForExit(), 0);
    }
}

// ------------------------------------------------------------ reading all

TEST(ChildProcessReadAll, ReturnsMoreThanAMebibyteExactly) {
    const int count = 250000;
    ChildProcess child = ChildProcess::start("seq", {"1", std::to_string(count)});
    std::string expected;
    for (int i = 1; i <= count; ++i) expected += std::to_string(i) + "\n";
    // Guards the point of the test: the numbers and their line feeds come to 1638895 bytes, above
    // the 1048576 of a mebibyte.
    ASSERT_GT(expected.size(), 1u << 20);
    const std::string out = child.readAll();
    EXPECT_EQ(out.size(), expected.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both long strings on a mismatch.
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(child.readAll(), "") << "nothing after the end";
    EXPECT_EQ(child.waitForExit(), 0);
}

// close() gives up the output as well, and a read after it must report the end instead of failing
// on a closed descriptor. It also ends the stdin of cat, so the last wait returns.
TEST(ChildProcessReadAll, AfterCloseReadsReportTheEnd) {
    ChildProcess child = ChildProcess::start("cat", {});
    child.close();
    std::string line = "stale";
    EXPECT_FALSE(child.readLine(line));
    EXPECT_EQ(line, "");
    std::string out;
    EXPECT_EQ(child.readAll(out, ChildProcess::kNoDeadline), ReadStatus::End);
    EXPECT_EQ(out, "");
    EXPECT_EQ(child.waitForExit(), 0);
}

// --------------------------------------------------------------- exit codes

TEST(ChildProcessExit, ExitStatusOrOneHundredTwentyEightPlusTheSignal) {
    // An exit status is passed on as it is, while a signal gives 128 plus its number, so HUP,
    // which is 1, gives 129. In each script $$ is the shell itself.
    const std::vector<std::pair<std::string, int>> cases = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -s HUP $$", 128 + SIGHUP},
        {"kill -s INT $$", 128 + SIGINT},
        {"kill -s KILL $$", 128 + SIGKILL},
        {"kill -s TERM $$", 128 + SIGTERM},
    };
    for (const auto& [script, code] : cases) {
        SCOPED_TRACE(script);
        ChildProcess child = ChildProcess::start("sh", {"-c", script});
        EXPECT_EQ(child.waitForExit(), code);
    }
}

TEST(ChildProcessExit, WaitLimitKillsARunningChild) {
    ChildProcess child = ChildProcess::start("cat", {});  // runs until stdin closes
    // At the limit the child is killed with SIGKILL, and 128 + 9 = 137. The wait goes on until the
    // child is reaped, which the last check confirms.
    EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now() + 200ms), 137);
    EXPECT_EQ(child.exitCode(), 137);
    EXPECT_TRUE(reaped(child.pid()));
}

TEST(ChildProcessExit, WaitWithinTheLimitGivesTheCode) {
    ChildProcess child = ChildProcess::start("sh", {"-c", "read x; exit 5"});
    // The shell exits once its stdin ends. Without this it would sit in read until the limit and
    // give 137 instead of 5.
    child.close();
    EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now() + 10s), 5);
}

TEST(ChildProcessExit, AwaitExitGivesUpAtTheDeadlineWithoutSignalling) {
    ChildProcess child = ChildProcess::start("sh", {"-c", "read x; exit 6"});
    const auto deadline = ChildProcess::Clock::now() + 200ms;
    EXPECT_EQ(child.awaitExit(deadline), std::nullopt);
    EXPECT_GE(ChildProcess::Clock::now(), deadline);
    // A deadline that has passed makes this a single look: the call returns at once and the child
    // runs on.
    EXPECT_EQ(child.awaitExit(ChildProcess::Clock::now() - 1s), std::nullopt);
    EXPECT_EQ(child.exitCode(), std::nullopt);
    child.close();
    EXPECT_EQ(child.awaitExit(ChildProcess::Clock::now() + 10s), 6) << "not killed: its own code";
}

TEST(ChildProcessExit, ExitCodeIsNothingWhileRunningThenTheCode) {
    ChildProcess child = ChildProcess::start("sh", {"-c", "read x; exit 9"});
    EXPECT_EQ(child.exitCode(), std::nullopt);
    // Asked twice because a look at a running child must leave it as it was, ready to be asked
    // again.
    EXPECT_EQ(child.exitCode(), std::nullopt);
    child.close();
    // close() lets the child end, but not at once. Without this wait the next call could still
    // find it running.
    waitUntilEndedUnreaped(child.pid());
    EXPECT_EQ(child.exitCode(), 9);
    EXPECT_TRUE(reaped(child.pid())) << "the look that saw the end reaped it";
}

TEST(ChildProcessExit, TerminateSendsSigterm) {
    ChildProcess child = ChildProcess::start("cat", {});
    child.terminate();
    // 128 + 15, since cat has no handler and dies of SIGTERM.
    EXPECT_EQ(child.waitForExit(), 143);
}

TEST(ChildProcessExit, TerminateAfterTheEndWasSeenRaisesOSError) {
    ChildProcess child = ChildProcess::start("sh", {"-c", "exit 0"});
    EXPECT_EQ(child.waitForExit(), 0);
    try {
        // Once a child is reaped, its number may go to another process. terminate must therefore
        // refuse instead of sending a signal to that number.
        child.terminate();
        FAIL() << "terminate of a reaped child";
    } catch (const OSError& e) {
        EXPECT_STREQ(e.what(), std::strerror(ESRCH));
    }
}

TEST(ChildProcessExit, TheFirstObservedCodeIsKept) {
    ChildProcess child = ChildProcess::start("sh", {"-c", "exit 7"});
    EXPECT_EQ(child.waitForExit(), 7);
    ASSERT_TRUE(reaped(child.pid()));
    // Every later call answers from the kept code: the process is gone.
    EXPECT_EQ(child.exitCode(), 7);
    // With a code already kept the deadline plays no part, neither here nor in the awaitExit
    // below, whose deadline has passed.
    EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now()), 7);
    EXPECT_EQ(child.waitForExit(), 7);
    EXPECT_EQ(child.awaitExit(ChildProcess::Clock::now() - 1s), 7);
}

// ----------------------------- parent death, process groups, the registry

// Makes this process the reaper of its orphaned descendants for one test, so
// that a child whose parent died can still be waited for here, and its end
// seen.
class ChildProcessParentDeath : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno); }
    // Switched off again, so that orphans of later tests do not become children of this process.
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_F(ChildProcessParentDeath, AChildGetsItsSignalWhenItsParentIsKilled) {
    const std::vector<std::pair<battle_test::ParentDeath, int>> cases = {
        {battle_test::ParentDeath::Kill, SIGKILL},
        {battle_test::ParentDeath::Terminate, SIGTERM},
    };
    for (const auto& [onParentDeath, sig] : cases) {
        SCOPED_TRACE(sigabbrev_np(sig));
        battle_test::Pipe report = battle_test::openPipe();
        ASSERT_TRUE(report.readEnd.valid());
        // Output still in the stdio buffers would be copied by fork and could be written twice.
        std::fflush(nullptr);
        // The parent: a forked copy of this process that starts the child,
        // tells its pid and waits to be killed.
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0) << std::strerror(errno);
        if (parent == 0) {
            report.readEnd.reset();
            // The copy must not return into the test runner, so it either pauses until it is
            // killed or leaves through _exit.
            try {
                const ChildProcess child = ChildProcess::start("sleep", {"60"}, {}, onParentDeath);
                const pid_t pid = child.pid();
                (void)!::write(report.writeEnd.get(), &pid, sizeof pid);
                // Keeps the ChildProcess object alive, so the child can notice nothing but the
                // death of its parent.
                for (;;) ::pause();
            } catch (...) {
                ::_exit(1);
            }
        }
        // With this end closed, the read below returns 0 if the copy dies before it reports,
        // instead of waiting for ever.
        report.writeEnd.reset();
        pid_t child = -1;
        ASSERT_EQ(::read(report.readEnd.get(), &child, sizeof child), static_cast<ssize_t>(sizeof child));

        ASSERT_EQ(::kill(parent, SIGKILL), 0);
        int status = 0;
        // After this the parent is gone and its child has been handed to this process, which the
        // waitpid on the child below needs.
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        // Orphaned, the child now belongs to this process.
        const bool ended = test_support::waitForProcessEnd(child, 2s);
        // Without this fallback the waitpid below could block until the 60 seconds of sleep are
        // over.
        if (!ended) ::kill(child, SIGKILL);
        EXPECT_TRUE(ended) << "the child outlived its parent";
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
    }
}

TEST(ChildProcessGroups, EachChildLeadsAGroupThatTheCleanUpReachesWhole) {
    const std::vector<pid_t> baseline = child_registry::live();
    // The child starts a process of its own and reports it.
    ChildProcess child = ChildProcess::start("sh", {"-c", "sleep 60 & echo $!; wait"});
    std::string line;
    ASSERT_TRUE(child.readLine(line));
    // The shell prints the number of its background process, which is no child of this process and
    // so has to be learned from the output.
    const pid_t grandchild = std::stoi(line);
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    // The shell's own child stays in the group, and the group is how the clean-up reaches it: the
    // registry notes just the direct child, as the next check shows.
    EXPECT_EQ(::getpgid(grandchild), child.pid());
    EXPECT_EQ(notedSince(baseline), std::vector<pid_t>{child.pid()});

    battle_test::terminateLiveChildren();
    EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now() + 10s), 128 + SIGTERM);
    // Polled for instead of waited for, because waitpid works on a process's own children and this
    // one belonged to the shell.
    EXPECT_TRUE(test_support::waitForProcessEnd(grandchild, 2s)) << "the child's own child outlived the clean-up";
    EXPECT_EQ(notedSince(baseline), std::vector<pid_t>{}) << "a reaped child stays noted";
}

TEST(ChildProcessGroups, TheRegistryHoldsExactlyTheUnreapedChildrenOfThisProcess) {
    const std::vector<pid_t> baseline = child_registry::live();
    ChildProcess first = ChildProcess::start("cat", {});
    ChildProcess second = ChildProcess::start("cat", {});
    EXPECT_EQ(notedSince(baseline),
              (std::vector<pid_t>{std::min(first.pid(), second.pid()), std::max(first.pid(), second.pid())}));

    // A forked copy inherits the registry, but its clean-up must leave its
    // parent's children alone: they are not its own.
    std::fflush(nullptr);
    const pid_t copy = ::fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        // In the copy this must find nothing to signal. The copy reports through its exit status,
        // 0 for an empty registry, since a failed expectation there would not reach this process.
        battle_test::terminateLiveChildren();
        ::_exit(child_registry::live().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(copy, &status, 0), copy);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy lists its parent's children";
    // The 200 ms give a signal sent by mistake time to show as an exit.
    EXPECT_EQ(first.awaitExit(ChildProcess::Clock::now() + 200ms), std::nullopt) << "the copy signalled a child";

    first.close();
    EXPECT_EQ(first.waitForExit(), 0);
    EXPECT_EQ(notedSince(baseline), std::vector<pid_t>{second.pid()});
    {
        ChildProcess ended = ChildProcess::start("sh", {"-c", "exit 0"});
        // The child has to be over before the block ends: the destructor reaps a child that has
        // ended but does not wait for one that runs.
        waitUntilEndedUnreaped(ended.pid());
    }
    EXPECT_EQ(notedSince(baseline), std::vector<pid_t>{second.pid()}) << "the destructor reaped without forgetting";
    second.close();
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_EQ(notedSince(baseline), std::vector<pid_t>{});
}

TEST(ChildProcessGroups, OnlyTheMainThreadStartsChildren) {
    const auto before = openDescriptors();
    const std::vector<pid_t> baseline = child_registry::live();
    bool refused = false;
    // Linux sends a parent-death signal when the thread that created the child ends, even if the
    // process lives on. A child of a short-lived thread would be killed too early, so start
    // refuses.
    std::thread other([&refused] {
        try {
            (void)ChildProcess::start("true", {});
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    // The join comes before the flag is read, so a plain bool is enough.
    other.join();
    EXPECT_TRUE(refused) << "a child started from a thread that may end before the program";
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(notedSince(baseline), std::vector<pid_t>{});
}

// -------------------------------------------------- ownership and clean-up

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnceAndHandsItOverByMoves) {
    // The final comparison with this snapshot shows a descriptor that was left open.
    const auto before = openDescriptors();
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0) << std::strerror(errno);
    {
        UniqueFd readEnd(ends[0]);
        UniqueFd writeEnd(ends[1]);
        UniqueFd moved(std::move(readEnd));
        EXPECT_FALSE(readEnd.valid());  // NOLINT(bugprone-use-after-move): the moved-from owner is the point
        EXPECT_EQ(moved.get(), ends[0]);

        writeEnd = std::move(moved);  // closes the write end, takes the read end
        EXPECT_EQ(writeEnd.get(), ends[0]);
        // fcntl fails on a closed number, so -1 means that the assignment closed the write end it
        // replaced.
        EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1) << "the replaced descriptor stays open";

        const int released = writeEnd.release();
        EXPECT_FALSE(writeEnd.valid());
        EXPECT_NE(::fcntl(released, F_GETFD), -1) << "release closed the descriptor";
        // Takes the released descriptor back. Otherwise nobody would close it and the last
        // comparison would fail.
        writeEnd.reset(released);
    }
    EXPECT_EQ(openDescriptors(), before);
}

class ChildProcessLifetime : public TempDirTest {};

TEST_F(ChildProcessLifetime, DestructorReapsAnEndedChildNobodyWaitedFor) {
    pid_t pid = -1;
    {
        ChildProcess child = ChildProcess::start("sh", {"-c", "exit 0"});
        pid = child.pid();
        // Makes sure the destructor meets a zombie; a child still running would be left alone, and
        // the check below would fail.
        waitUntilEndedUnreaped(pid);
    }
    EXPECT_TRUE(reaped(pid)) << "zombie " << pid << " left behind";
}

TEST_F(ChildProcessLifetime, DestructorNeitherSignalsNorWaitsForARunningChild) {
    pid_t pid = -1;
    {
        ChildProcess child = ChildProcess::start("sleep", {"30"});
        pid = child.pid();
    }
    // Still running: the destructor returned without waiting it out and sent nothing.
    int status = 0;
    // 0 means that the child exists and has not changed state. A child that the destructor had
    // reaped would give -1, and one that it had killed could give its number.
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    // Reaped here, behind the library's back: it must forget the child first,
    // or a later clean-up could signal whatever process gets its number next.
    child_registry::remove(pid);
    // Ends the child here, or the waitpid below would last until its 30 seconds of sleep are over.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(ChildProcessLifetime, DestructorClosesStdinSoAWaitingChildEndsByItself) {
    const std::string fifo = (dir_ / "eof").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // O_NONBLOCK lets the open return although nobody has the FIFO open for writing yet. A
    // blocking open would hang, as the child that writes to it is started further down.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    pid_t pid = -1;
    {
        // The first argument after the script is the shell's $0, so the FIFO's path reaches the
        // child without being pasted into the script.
        ChildProcess child = ChildProcess::start("sh", {"-c", "read x; echo eof > \"$0\"", fifo});
        pid = child.pid();
    }
    // The child reports through the FIFO, since the destructor may already
    // have reaped it once it ended.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the child never saw the end of its stdin";
    // Eight zeroed bytes of which the read fills at most seven, so the text stays NUL-terminated
    // for the comparison below. "eof\n" is the 4 bytes expected.
    std::array<char, 8> text{};
    EXPECT_EQ(::read(fd, text.data(), text.size() - 1), 4);
    EXPECT_STREQ(text.data(), "eof\n");
    ::close(fd);
    child_registry::remove(pid);  // reaped here, if the destructor did not
    int status = 0;
    // Both outcomes are right. If the child was still running when the destructor looked, it is
    // waited for here and must have ended with 0; if it had ended by then, it is already reaped
    // and waitpid gives ECHILD.
    if (::waitpid(pid, &status, 0) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else {
        EXPECT_EQ(errno, ECHILD);
    }
}

// The process number and the descriptors travel with each move, from first to second to third, and
// the source is left with -1 for both.
TEST_F(ChildProcessLifetime, MoveLeavesTheSourceEmpty) {
    const auto before = openDescriptors();
    ChildProcess first = ChildProcess::start("printf", {"moved\n"});
    const pid_t pid = first.pid();
    const int fd = first.outputFd();

    ChildProcess second(std::move(first));
    // The moved-from handles are what these checks are about.
    EXPECT_EQ(first.pid(), -1);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(first.outputFd(), -1);
    EXPECT_EQ(second.pid(), pid);
    EXPECT_EQ(second.outputFd(), fd);
    // An emptied object has no process to ask or to signal, so both calls raise OSError instead of
    // acting on the number -1.
    EXPECT_THROW((void)first.exitCode(), OSError);
    EXPECT_THROW(first.terminate(), OSError);

    ChildProcess third = ChildProcess::start("sh", {"-c", "exit 3"});
    const pid_t replaced = third.pid();
    // The assignment below reaps the old child of third only if it has ended, so the test waits
    // for that first.
    waitUntilEndedUnreaped(replaced);
    third = std::move(second);  // releases the child `third` had
    EXPECT_TRUE(reaped(replaced));
    EXPECT_EQ(second.pid(), -1);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(second.outputFd(), -1);
    EXPECT_EQ(third.pid(), pid);
    // The output is read through the last owner, which shows that two moves lost nothing of it.
    EXPECT_EQ(readAllLines(third), std::vector<std::string>{"moved"});
    EXPECT_EQ(third.waitForExit(), 0);
    third.close();
    // Covers the descriptors of both children, including those that third held before the
    // assignment.
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
