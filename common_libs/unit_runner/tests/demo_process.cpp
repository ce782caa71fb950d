#include "demo_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace unit_runner_test {
namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

// Master and slave of a fresh pseudo-terminal.
Pipe makeTerminal() {
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.open()) {
        throwErrno("posix_openpt");
    }
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        throwErrno("grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master.get(), name.data(), name.size()) != 0) {
        throwErrno("ptsname_r");
    }
    Fd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.open()) {
        throwErrno("open pseudo-terminal");
    }
    return {std::move(master), std::move(slave)};
}

std::vector<std::string> childEnvironment(const std::string& scenario, const DemoOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("UT_") && !text.starts_with("GOLDEN_")) {
            env.emplace_back(text);
        }
    }
    env.push_back("GOLDEN_SCENARIO=" + scenario);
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
bool drain(Fd& fd, std::string& into) {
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

DemoRun runDemo(const std::string& program, const std::string& scenario, const DemoOptions& options) {
    Pipe out = options.stdoutKind == StdoutKind::Terminal ? makeTerminal() : makePipe();
    if (options.stdoutKind == StdoutKind::ClosedPipe) {
        out.read.reset();
    }
    Pipe err = makePipe();

    SpawnSetup setup;
    if (::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(&setup.actions_, out.write.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_adddup2(&setup.actions_, err.write.get(), STDERR_FILENO) != 0) {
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
    std::vector<std::string> envTexts = childEnvironment(scenario, options);
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), envp.data());
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "posix_spawn " + program);
    }
    out.write.reset();
    err.write.reset();

    Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exitFd.open()) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }

    DemoRun run;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.read.open() || err.read.open() || !exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        auto add = [&](int fd) { fds.at(count++) = pollfd{fd, POLLIN, 0}; };
        if (out.read.open()) {
            add(out.read.get());
        }
        if (err.read.open()) {
            add(err.read.get());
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
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == exitFd.get()) {
                exited = true;
            } else if (p.fd == out.read.get()) {
                drain(out.read, run.out);
            } else {
                drain(err.read, run.err);
            }
        }
    }
    while (::waitpid(pid, &run.waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (options.stdoutKind == StdoutKind::Terminal) {
        run.out = withoutCarriageReturns(run.out);
    }
    return run;
}

}  // namespace unit_runner_test
