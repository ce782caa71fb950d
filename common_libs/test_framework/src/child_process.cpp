// Child processes on POSIX: posix_spawnp with pipes, a pidfd for exit waits,
// and poll() for every wait so nothing spins or sleeps.
#include "child_process.hpp"

#include <battle_test/errors.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace battle_test {

namespace {

// One pipe read takes at most what a Linux pipe holds, so a chunk this size
// drains it in one call.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

std::string errnoText(int e) { return std::strerror(e); }

[[noreturn]] void throwSpawnError(int e, const std::string& program) {
    const std::string text = errnoText(e);
    throw OSError(text + "\nAdditional info: Could not find command: '" + program + "'. OS error: " + text);
}

void closeFd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);  // the descriptor is gone even on EINTR (Linux)
        fd = -1;
    }
}

// Owns the descriptors made while starting, so that every early exit
// (a failed spawn, a thrown error) closes them.
struct FdGuard {
    std::array<int, 4> fds = {-1, -1, -1, -1};
    FdGuard() = default;
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        for (int& fd : fds) closeFd(fd);
    }
    int release(std::size_t i) { return std::exchange(fds.at(i), -1); }
};

// A pipe whose ends are both close-on-exec and numbered 3 or higher: when the
// parent runs with 0, 1 or 2 closed, a pipe end could otherwise land on one
// of the numbers the child's dup2 calls overwrite.
int makePipe(int& readEnd, int& writeEnd) {
    std::array<int, 2> p{};
    if (::pipe2(p.data(), O_CLOEXEC) != 0) return errno;
    readEnd = p[0];
    writeEnd = p[1];
    for (int* fd : {&readEnd, &writeEnd}) {
        if (*fd > STDERR_FILENO) continue;
        const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return errno;
        ::close(*fd);
        *fd = moved;
    }
    return 0;
}

// posix_spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    bool attrReady = false;
    bool actionsReady = false;
    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
};

// Milliseconds for poll() until `deadline`: -1 for no deadline, 0 once it has
// passed, rounded up so poll never wakes before it and spins on a 0 ms rest.
int pollTimeout(ChildProcess::Clock::time_point deadline) {
    if (deadline == ChildProcess::Clock::time_point::max()) return -1;
    const auto now = ChildProcess::Clock::now();
    if (now >= deadline) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Blocks until `fd` is readable or `deadline` passes; false on the deadline.
bool waitReadable(int fd, ChildProcess::Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int timeout = pollTimeout(deadline);
        const int r = ::poll(&p, 1, timeout);
        if (r > 0) return true;
        if (r < 0) {
            if (errno == EINTR) continue;
            throw OSError(errnoText(errno));
        }
        // r == 0: poll's millisecond rounding can wake a hair early; only the
        // clock says whether the deadline really passed.
        if (timeout == 0 || ChildProcess::Clock::now() >= deadline) return false;
    }
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;  // not reached: waitpid without WUNTRACED reports only ends
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Reads one chunk of output into `dst`. True when something arrived or the
// output ended (`eof` set), false when `deadline` passed first.
bool readChunk(int fd, bool& eof, std::string& dst, ChildProcess::Clock::time_point deadline) {
    // Filled by read(); clearing 64 KiB before every read would be wasted work.
    std::array<char, kReadChunk> chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0) {
            dst.append(chunk.data(), static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) {
            eof = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw OSError(errnoText(errno));
        if (!waitReadable(fd, deadline)) return false;
    }
}

}  // namespace

ChildProcess ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingDir) {
    // A NUL inside a C string would silently cut it short: refuse instead.
    if (hasNul(program) || hasNul(workingDir) || std::any_of(args.begin(), args.end(), hasNul)) {
        throw OSError(errnoText(EINVAL) + "\nAdditional info: Could not start command: '" +
                      std::string(program.c_str()) + "'. A NUL byte in its name, arguments or directory");
    }

    enum { kInRead, kInWrite, kOutRead, kOutWrite };
    FdGuard fds;
    if (int e = makePipe(fds.fds[kInRead], fds.fds[kInWrite])) throw OSError(errnoText(e));
    if (int e = makePipe(fds.fds[kOutRead], fds.fds[kOutWrite])) throw OSError(errnoText(e));
    // Only the parent reads the output, after poll() says so; non-blocking
    // keeps a spurious wake-up from turning into a blocked read.
    const int flags = ::fcntl(fds.fds[kOutRead], F_GETFL);
    if (flags < 0 || ::fcntl(fds.fds[kOutRead], F_SETFL, flags | O_NONBLOCK) != 0) {
        throw OSError(errnoText(errno));
    }

    SpawnSetup setup;
    auto check = [](int e) {
        if (e != 0) throw OSError(errnoText(e));
    };
    check(posix_spawn_file_actions_init(&setup.actions));
    setup.actionsReady = true;
    check(posix_spawnattr_init(&setup.attr));
    setup.attrReady = true;

    if (!workingDir.empty()) {
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, workingDir.c_str()));
    }
    check(posix_spawn_file_actions_adddup2(&setup.actions, fds.fds[kInRead], STDIN_FILENO));
    check(posix_spawn_file_actions_adddup2(&setup.actions, fds.fds[kOutWrite], STDOUT_FILENO));
    check(posix_spawn_file_actions_adddup2(&setup.actions, fds.fds[kOutWrite], STDERR_FILENO));
    // Everything above 2 is closed in the child as well: our own descriptors
    // are close-on-exec already, this also keeps out any that other code in
    // this process opened without the flag.
    check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));

    // The test program ignores SIGPIPE and may block signals; children such
    // as compilers must start with the defaults, so reset every disposition
    // and clear the mask. (glibc keeps its two reserved signals, 32 and 33,
    // out of sigfillset and leaves them ignored in the child: no program
    // outside glibc uses them.)
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    check(posix_spawnattr_setsigdefault(&setup.attr, &all));
    check(posix_spawnattr_setsigmask(&setup.attr, &none));
    check(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    // posix_spawnp takes `char* const argv[]` for C's sake but never writes
    // through it.
    argv.push_back(const_cast<char*>(program.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    // glibc runs the child with CLONE_VFORK and hands back the exec's (or the
    // chdir's) error as this call's result, the failed child already reaped.
    const int e = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (e != 0) throwSpawnError(e, program);

    closeFd(fds.fds[kInRead]);
    closeFd(fds.fds[kOutWrite]);

    // A pidfd is close-on-exec from the kernel (pidfd_open sets O_CLOEXEC).
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        // Without it no wait could be bounded: take the child down rather
        // than hand out a handle that can't be waited on.
        const int err = errno;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw OSError(errnoText(err));
    }

    ChildProcess child;
    child.pid_ = pid;
    child.inFd_ = fds.release(kInWrite);
    child.outFd_ = fds.release(kOutRead);
    child.pidFd_ = pidFd;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      inFd_(std::exchange(other.inFd_, -1)),
      outFd_(std::exchange(other.outFd_, -1)),
      pidFd_(std::exchange(other.pidFd_, -1)),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)),
      buffer_(std::exchange(other.buffer_, {})),
      bufferStart_(std::exchange(other.bufferStart_, 0)),
      eof_(std::exchange(other.eof_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess old(std::move(*this));  // released by its destructor
        pid_ = std::exchange(other.pid_, -1);
        inFd_ = std::exchange(other.inFd_, -1);
        outFd_ = std::exchange(other.outFd_, -1);
        pidFd_ = std::exchange(other.pidFd_, -1);
        exitCode_ = std::exchange(other.exitCode_, std::nullopt);
        buffer_ = std::exchange(other.buffer_, {});
        bufferStart_ = std::exchange(other.bufferStart_, 0);
        eof_ = std::exchange(other.eof_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    closeFd(inFd_);
    closeFd(outFd_);
    if (pid_ > 0 && !exitCode_) {
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) < 0 && errno == EINTR) {
        }
    }
    closeFd(pidFd_);
}

bool ChildProcess::reap(bool block) {
    if (exitCode_) return true;
    if (pid_ <= 0) throw OSError(errnoText(ECHILD));
    int status = 0;
    pid_t r = -1;
    while ((r = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r < 0) throw OSError(errnoText(errno));
    if (r == 0) return false;
    exitCode_ = decodeStatus(status);
    closeFd(pidFd_);  // the process is gone; nothing left to wait on
    return true;
}

std::optional<int> ChildProcess::awaitExit(Clock::time_point deadline) {
    for (;;) {
        if (reap(false)) return exitCode_;
        if (pidFd_ < 0) throw OSError(errnoText(ECHILD));
        if (!waitReadable(pidFd_, deadline)) {
            if (reap(false)) return exitCode_;
            return std::nullopt;
        }
    }
}

int ChildProcess::waitForExit(int timeoutMs) {
    const Clock::time_point deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (std::optional<int> code = awaitExit(deadline)) return *code;
    // Not reaped yet, so the pid still names our child.
    ::kill(pid_, SIGKILL);
    reap(true);
    return *exitCode_;
}

int ChildProcess::peekExitCode() { return reap(false) ? *exitCode_ : -1; }

void ChildProcess::terminate() {
    // Once reaped, the pid may already belong to someone else: never signal it.
    if (pid_ <= 0 || exitCode_) throw OSError(errnoText(ESRCH));
    if (::kill(pid_, SIGTERM) != 0) throw OSError(errnoText(errno));
}

void ChildProcess::close() {
    closeFd(inFd_);
    closeFd(outFd_);
}

bool ChildProcess::readLine(std::string& line) { return readLine(line, Clock::time_point::max()) == ReadStatus::Line; }

ReadStatus ChildProcess::readLine(std::string& line, Clock::time_point deadline) {
    line.clear();
    std::size_t scanFrom = bufferStart_;  // bytes before this hold no '\n'
    for (;;) {
        const std::size_t nl = buffer_.find('\n', scanFrom);
        if (nl != std::string::npos) {
            std::size_t end = nl;
            if (end > bufferStart_ && buffer_[end - 1] == '\r') --end;
            line.assign(buffer_, bufferStart_, end - bufferStart_);
            bufferStart_ = nl + 1;
            if (bufferStart_ == buffer_.size()) {
                buffer_.clear();
                bufferStart_ = 0;
            }
            return ReadStatus::Line;
        }
        if (eof_ || outFd_ < 0) {
            // The last line may lack its line feed; it is still a line.
            const bool any = bufferStart_ < buffer_.size();
            if (any) line.assign(buffer_, bufferStart_, std::string::npos);
            buffer_.clear();
            bufferStart_ = 0;
            return any ? ReadStatus::Line : ReadStatus::End;
        }
        // Drop the consumed prefix once it is at least half the buffer: each
        // byte is moved at most a constant number of times, however many
        // lines one chunk holds.
        if (bufferStart_ > 0 && bufferStart_ * 2 >= buffer_.size()) {
            buffer_.erase(0, bufferStart_);
            bufferStart_ = 0;
        }
        scanFrom = buffer_.size();
        if (!readChunk(outFd_, eof_, buffer_, deadline)) return ReadStatus::TimedOut;
    }
}

std::string ChildProcess::readAll() {
    std::string out;
    readAll(out, Clock::time_point::max());
    return out;
}

ReadStatus ChildProcess::readAll(std::string& out, Clock::time_point deadline) {
    out.append(buffer_, bufferStart_, std::string::npos);
    buffer_.clear();
    bufferStart_ = 0;
    while (!eof_ && outFd_ >= 0) {
        if (!readChunk(outFd_, eof_, out, deadline)) return ReadStatus::TimedOut;
    }
    return ReadStatus::End;
}

}  // namespace battle_test
