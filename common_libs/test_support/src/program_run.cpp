/*
 * Starts a program with posix_spawn and collects its output and wait status under a time limit.
 * runProgram first makes the channels (pipes or a pseudo-terminal), then describes the child's
 * descriptors and signals in a SpawnSetup, spawns it, and closes its own copies of the write ends.
 * One poll loop then watches the output channels together with a pidfd, so output, exit and
 * deadline are handled in a single thread. The child stays unreaped until the loop is over, which
 * keeps its process number from being reused while it may still be killed.
 */
#include <test_support/program_run.hpp>
#include "unique_fd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

using battle_test::Pipe;
using battle_test::UniqueFd;

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

Pipe makePipe() {
    Pipe pipe = battle_test::openPipe();
    if (!pipe.readEnd.valid()) {
        throwErrno("pipe2");
    }
    return pipe;
}

// Master (read end) and slave (write end) of a fresh pseudo-terminal.
Pipe makeTerminal() {
    // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal; the same
    // holds for the slave below.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        throwErrno("posix_openpt");
    }
    // The slave cannot be opened until it has been unlocked, so both calls come before the open.
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        throwErrno("grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master.get(), name.data(), name.size()) != 0) {
        throwErrno("ptsname_r");
    }
    UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        throwErrno("open pseudo-terminal");
    }
    return {std::move(master), std::move(slave)};
}

std::vector<std::string> childEnvironment(const ProgramOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The prefix is compared with the whole "NAME=value" text: "FAKE_" drops FAKE_JAVA_LOG and
        // FAKE_NIM_LOG alike.
        const bool dropped = std::any_of(options.dropEnvPrefixes.begin(), options.dropEnvPrefixes.end(),
                                         [&](const std::string& prefix) { return text.starts_with(prefix); });
        if (!dropped) {
            env.emplace_back(text);
        }
    }
    for (const auto& [name, value] : options.env) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The result points into `texts`, which must outlive it and stay unchanged while it is in use. The
// closing null pointer is what marks the end of argv and envp for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Owns the two posix_spawn objects, so that they are destroyed on each way out of runProgram,
// exceptions included. runProgram fills them in directly through the public members.
class SpawnSetup {
public:
    SpawnSetup() {
        if (::posix_spawn_file_actions_init(&actions_) != 0 || ::posix_spawnattr_init(&attr_) != 0) {
            throw std::runtime_error("posix_spawn set-up failed");
        }
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    // A copy would destroy the same underlying objects a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
};

// Reads what is there; false once the descriptor has reached its end (a
// pseudo-terminal reports EIO when its last slave is closed).
bool drain(UniqueFd& fd, std::string& into) {
    std::array<char, 4096> buffer{};
    // One read for each wake-up of poll; a second one might block when nothing more has arrived.
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    // Closing the descriptor is what tells runProgram's loop that this channel is finished.
    fd.reset();
    return false;
}

std::string withoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

}  // namespace

int ProgramRun::exitCode() const {
    // A program ended by SIGKILL (9) gives 137, while one that exits by itself gives its own
    // status of 0 to 255.
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return WEXITSTATUS(waitStatus);
}

ProgramRun runProgram(const std::string& program, const ProgramOptions& options) {
    Pipe out = options.stdoutKind == StdoutKind::Terminal ? makeTerminal() : makePipe();
    if (options.stdoutKind == StdoutKind::ClosedPipe) {
        // With no reader left, the child's first write to standard output raises SIGPIPE, which
        // the default dispositions set below let through.
        out.readEnd.reset();
    }
    Pipe err;
    if (!options.stderrToStdout) {
        err = makePipe();
    }
    const int errWrite = options.stderrToStdout ? out.writeEnd.get() : err.writeEnd.get();

    SpawnSetup setup;
    // The duplicates made by dup2 stay open across exec, while a terminal's original descriptors,
    // opened with O_CLOEXEC, are closed there.
    if (::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(&setup.actions_, out.writeEnd.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_adddup2(&setup.actions_, errWrite, STDERR_FILENO) != 0) {
        throw std::runtime_error("posix_spawn file actions failed");
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the signal mask would otherwise be inherited from the test program. The
    // two sets take effect only through the flags set last.
    if (::posix_spawnattr_setsigdefault(&setup.attr_, &all) != 0 ||
        ::posix_spawnattr_setsigmask(&setup.attr_, &none) != 0 ||
        ::posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0) {
        throw std::runtime_error("posix_spawn attributes failed");
    }

    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envTexts = childEnvironment(options);
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence no throwErrno here.
    const int spawnError =
        ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), envp.data());
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "posix_spawn " + program);
    }
    // The parent's write ends have to go, or the read ends would never report their end after the
    // child has exited.
    out.writeEnd.reset();
    err.writeEnd.reset();

    const UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exitFd.valid()) {
        // Saved first, because kill and waitpid may overwrite errno; the child is ended and reaped
        // so that the exception leaves no process behind.
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }

    ProgramRun run;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    // Exit alone is not enough, as output may still lie in the channels. A process started by the
    // child that keeps its output open therefore holds the loop until the limit.
    while (out.readEnd.valid() || err.readEnd.valid() || !exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Output read so far is kept, and the waitpid after the loop reaps the child. If it
            // had already exited and only its output was still open, the signal changes nothing
            // and its own status is reported.
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        // Only what is still awaited is polled: the pidfd stays readable once the child has
        // exited, so leaving it in would make poll return at once each time round.
        auto add = [&](int fd) { fds.at(count++) = pollfd{fd, POLLIN, 0}; };
        if (out.readEnd.valid()) {
            add(out.readEnd.get());
        }
        if (err.readEnd.valid()) {
            add(err.readEnd.get());
        }
        if (!exited) {
            add(exitFd.get());
        }
        const int ready = ::poll(fds.data(), count, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            throw std::system_error(error, std::generic_category(), "poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            const pollfd& p = fds.at(i);
            // Any event counts, not just POLLIN: a closed channel may report POLLHUP alone, and
            // drain has to run then to notice the end.
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == exitFd.get()) {
                exited = true;
            } else if (p.fd == out.readEnd.get()) {
                drain(out.readEnd, run.out);
            } else {
                drain(err.readEnd, run.err);
            }
        }
    }
    while (::waitpid(pid, &run.waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (options.stdoutKind == StdoutKind::Terminal) {
        // The terminal's output processing writes "\n" as "\r\n"; removing the "\r" lets tests
        // compare with the text the program wrote.
        run.out = withoutCarriageReturns(run.out);
    }
    return run;
}

}  // namespace test_support
