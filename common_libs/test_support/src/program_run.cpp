#include <test_support/program_run.hpp>
#include "unique_fd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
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
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        throwErrno("posix_openpt");
    }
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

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
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
};

// Reads what is there; false once the descriptor has reached its end (a
// pseudo-terminal reports EIO when its last slave is closed).
bool drain(UniqueFd& fd, std::string& into) {
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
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
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return WEXITSTATUS(waitStatus);
}

struct RunningProgram::State {
    pid_t pid = -1;
    Pipe out;
    Pipe err;
    UniqueFd exitFd;
    StdoutKind stdoutKind = StdoutKind::Pipe;
    std::chrono::steady_clock::time_point deadline;
    bool finished = false;
};

RunningProgram::RunningProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningProgram::RunningProgram(RunningProgram&&) noexcept = default;
RunningProgram& RunningProgram::operator=(RunningProgram&&) noexcept = default;

RunningProgram::~RunningProgram() {
    if (state_ != nullptr && !state_->finished) {
        ::kill(state_->pid, SIGKILL);
        while (::waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

pid_t RunningProgram::pid() const { return state_->pid; }

RunningProgram startProgram(const std::string& program, const ProgramOptions& options) {
    auto state = std::make_unique<RunningProgram::State>();
    state->stdoutKind = options.stdoutKind;
    Pipe& out = state->out;
    Pipe& err = state->err;
    out = options.stdoutKind == StdoutKind::Terminal ? makeTerminal() : makePipe();
    if (options.stdoutKind == StdoutKind::ClosedPipe) {
        out.readEnd.reset();
    }
    if (!options.stderrToStdout) {
        err = makePipe();
    }
    const int errWrite = options.stderrToStdout ? out.writeEnd.get() : err.writeEnd.get();

    SpawnSetup setup;
    if (::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(&setup.actions_, out.writeEnd.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_adddup2(&setup.actions_, errWrite, STDERR_FILENO) != 0) {
        throw std::runtime_error("posix_spawn file actions failed");
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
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
    const int spawnError =
        ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), envp.data());
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "posix_spawn " + program);
    }
    state->deadline = std::chrono::steady_clock::now() + options.limit;
    out.writeEnd.reset();
    err.writeEnd.reset();

    state->exitFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!state->exitFd.valid()) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    state->pid = pid;
    return RunningProgram(std::move(state));
}

ProgramRun RunningProgram::finish() {
    State& s = *state_;
    if (s.finished) {
        throw std::logic_error("RunningProgram::finish called twice");
    }
    s.finished = true;
    const pid_t pid = s.pid;
    UniqueFd& outRead = s.out.readEnd;
    UniqueFd& errRead = s.err.readEnd;

    ProgramRun run;
    bool exited = false;
    while (outRead.valid() || errRead.valid() || !exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(s.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        auto add = [&](int fd) { fds.at(count++) = pollfd{fd, POLLIN, 0}; };
        if (outRead.valid()) {
            add(outRead.get());
        }
        if (errRead.valid()) {
            add(errRead.get());
        }
        if (!exited) {
            add(s.exitFd.get());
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
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == s.exitFd.get()) {
                exited = true;
            } else if (p.fd == outRead.get()) {
                drain(outRead, run.out);
            } else {
                drain(errRead, run.err);
            }
        }
    }
    while (::waitpid(pid, &run.waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (s.stdoutKind == StdoutKind::Terminal) {
        run.out = withoutCarriageReturns(run.out);
    }
    return run;
}

ProgramRun runProgram(const std::string& program, const ProgramOptions& options) {
    return startProgram(program, options).finish();
}

}  // namespace test_support
