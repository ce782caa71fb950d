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

using TimePoint = ChildProcess::TimePoint;

// One pipe read takes at most what a Linux pipe holds, so a chunk this size
// drains it in one call.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

std::string errnoText(int e) { return std::strerror(e); }

[[noreturn]] void throwSpawnError(int e, const std::string& program) {
    const std::string text = errnoText(e);
    throw OSError(text + "\nAdditional info: Could not find command: '" + program + "'. OS error: " + text);
}

// A pipe whose ends are both close-on-exec and numbered 3 or higher: when the
// parent runs with 0, 1 or 2 closed, a pipe end could otherwise land on one
// of the numbers the child's dup2 calls overwrite.
Pipe makePipe() {
    Pipe pipe = openPipe();
    if (!pipe.readEnd.valid()) {
        throw OSError(errnoText(errno));
    }
    for (UniqueFd* end : {&pipe.readEnd, &pipe.writeEnd}) {
        if (end->get() > STDERR_FILENO) {
            continue;
        }
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) {
            throw OSError(errnoText(errno));
        }
        end->reset(moved);
    }
    return pipe;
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
        if (actionsReady) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (attrReady) {
            posix_spawnattr_destroy(&attr);
        }
    }
};

// The one place where a child process is made: `program` looked up on PATH,
// with `args`, in `workingDir` (empty: the current one), reading `stdinFd`
// and writing both stdout and stderr to `outputFd`, with every other
// descriptor closed, default signal dispositions and an empty signal mask.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir,
                 int stdinFd, int outputFd) {
    SpawnSetup setup;
    auto check = [](int e) {
        if (e != 0) {
            throw OSError(errnoText(e));
        }
    };
    check(posix_spawn_file_actions_init(&setup.actions));
    setup.actionsReady = true;
    check(posix_spawnattr_init(&setup.attr));
    setup.attrReady = true;

    if (!workingDir.empty()) {
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, workingDir.c_str()));
    }
    check(posix_spawn_file_actions_adddup2(&setup.actions, stdinFd, STDIN_FILENO));
    check(posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO));
    check(posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDERR_FILENO));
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
    if (e != 0) {
        throwSpawnError(e, program);
    }
    return pid;
}

// A pidfd for the child `pid`; it is close-on-exec from the kernel
// (pidfd_open sets O_CLOEXEC).
UniqueFd openExitFd(pid_t pid) {
    UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exitFd.valid()) {
        // Without it no wait could be bounded: take the child down rather
        // than hand out a handle that can't be waited on.
        const int err = errno;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw OSError(errnoText(err));
    }
    return exitFd;
}

// Milliseconds for poll() until `deadline`: -1 for no deadline, 0 once it has
// passed, rounded up so poll never wakes before it and spins on a 0 ms rest.
int pollTimeout(TimePoint deadline) {
    if (deadline == ChildProcess::kNoDeadline) {
        return -1;
    }
    const auto now = ChildProcess::Clock::now();
    if (now >= deadline) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Blocks until `fd` is readable or `deadline` passes; false on the deadline.
bool waitReadable(int fd, TimePoint deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int timeout = pollTimeout(deadline);
        const int r = ::poll(&p, 1, timeout);
        if (r > 0) {
            return true;
        }
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw OSError(errnoText(errno));
        }
        // r == 0: poll's millisecond rounding can wake a hair early; only the
        // clock says whether the deadline really passed.
        if (timeout == 0 || ChildProcess::Clock::now() >= deadline) {
            return false;
        }
    }
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 128;  // not reached: waitpid without WUNTRACED reports only ends
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Reads one chunk of output into `dst`. True when something arrived or the
// output ended (`eof` set), false when `deadline` passed first.
bool readChunk(int fd, bool& eof, std::string& dst, TimePoint deadline) {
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
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throw OSError(errnoText(errno));
        }
        if (!waitReadable(fd, deadline)) {
            return false;
        }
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

    Pipe input = makePipe();
    Pipe output = makePipe();
    // Only the parent reads the output, after poll() says so; non-blocking
    // keeps a spurious wake-up from turning into a blocked read.
    const int flags = ::fcntl(output.readEnd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(output.readEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw OSError(errnoText(errno));
    }

    State state;
    state.pid = spawnChild(program, args, workingDir, input.readEnd.get(), output.writeEnd.get());
    state.exitFd = openExitFd(state.pid);
    state.input = std::move(input.writeEnd);
    state.output = std::move(output.readEnd);
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : s_(std::exchange(other.s_, {})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess released(std::move(*this));  // what this held goes with it
        s_ = std::exchange(other.s_, {});
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    close();
    if (s_.pid > 0 && !s_.exitCode) {
        int status = 0;
        while (::waitpid(s_.pid, &status, WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

bool ChildProcess::reap(bool block) {
    if (s_.exitCode) {
        return true;
    }
    if (s_.pid <= 0) {
        throw OSError(errnoText(ECHILD));
    }
    int status = 0;
    pid_t r = -1;
    while ((r = ::waitpid(s_.pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        throw OSError(errnoText(errno));
    }
    if (r == 0) {
        return false;
    }
    s_.exitCode = decodeStatus(status);
    s_.exitFd.reset();  // the process is gone; nothing left to wait on
    return true;
}

std::optional<int> ChildProcess::exitCode() {
    reap(false);
    return s_.exitCode;
}

std::optional<int> ChildProcess::awaitExit(TimePoint deadline) {
    for (;;) {
        if (reap(false)) {
            return s_.exitCode;
        }
        if (!s_.exitFd.valid()) {
            throw OSError(errnoText(ECHILD));
        }
        if (!waitReadable(s_.exitFd.get(), deadline)) {
            return exitCode();
        }
    }
}

int ChildProcess::waitForExit(TimePoint deadline) {
    if (std::optional<int> code = awaitExit(deadline)) {
        return *code;
    }
    // Not reaped yet, so the pid still names our child.
    ::kill(s_.pid, SIGKILL);
    reap(true);
    return *s_.exitCode;
}

void ChildProcess::terminate() {
    // Once reaped, the pid may already belong to someone else: never signal it.
    if (s_.pid <= 0 || s_.exitCode) {
        throw OSError(errnoText(ESRCH));
    }
    if (::kill(s_.pid, SIGTERM) != 0) {
        throw OSError(errnoText(errno));
    }
}

void ChildProcess::close() {
    s_.input.reset();
    s_.output.reset();
}

bool ChildProcess::readLine(std::string& line) { return readLine(line, kNoDeadline) == ReadStatus::Line; }

ReadStatus ChildProcess::readLine(std::string& line, TimePoint deadline) {
    line.clear();
    std::string& buffer = s_.buffer;
    std::size_t& start = s_.bufferStart;
    std::size_t scanFrom = start;  // bytes before this hold no '\n'
    for (;;) {
        const std::size_t nl = buffer.find('\n', scanFrom);
        if (nl != std::string::npos) {
            std::size_t end = nl;
            if (end > start && buffer[end - 1] == '\r') {
                --end;
            }
            line.assign(buffer, start, end - start);
            start = nl + 1;
            if (start == buffer.size()) {
                buffer.clear();
                start = 0;
            }
            return ReadStatus::Line;
        }
        if (s_.eof || !s_.output.valid()) {
            // The last line may lack its line feed; it is still a line.
            const bool any = start < buffer.size();
            if (any) {
                line.assign(buffer, start, std::string::npos);
            }
            buffer.clear();
            start = 0;
            return any ? ReadStatus::Line : ReadStatus::End;
        }
        // Drop the consumed prefix once it is at least half the buffer: each
        // byte is moved at most a constant number of times, however many
        // lines one chunk holds.
        if (start > 0 && start * 2 >= buffer.size()) {
            buffer.erase(0, start);
            start = 0;
        }
        scanFrom = buffer.size();
        if (!readChunk(s_.output.get(), s_.eof, buffer, deadline)) {
            return ReadStatus::TimedOut;
        }
    }
}

std::string ChildProcess::readAll() {
    std::string out;
    readAll(out, kNoDeadline);
    return out;
}

ReadStatus ChildProcess::readAll(std::string& out, TimePoint deadline) {
    out.append(s_.buffer, s_.bufferStart, std::string::npos);
    s_.buffer.clear();
    s_.bufferStart = 0;
    while (!s_.eof && s_.output.valid()) {
        if (!readChunk(s_.output.get(), s_.eof, out, deadline)) {
            return ReadStatus::TimedOut;
        }
    }
    return ReadStatus::End;
}

}  // namespace battle_test
