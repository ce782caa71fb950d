// Child processes on POSIX: fork and exec with pipes, a process group and a
// parent-death signal per child, a pidfd for exit waits, and poll() for every
// wait so nothing spins or sleeps.
#include "child_process.hpp"

#include <battle_test/errors.hpp>
#include "child_registry.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// Where the child looks for `program`, as execvp does: the name itself when
// it holds a '/', else the name in each PATH folder in order (an empty entry
// is the current folder, an unset PATH is "/bin:/usr/bin"). An empty name is
// found nowhere.
std::vector<std::string> candidatePaths(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = std::min(folders.find(':', from), folders.size());
        const std::string_view folder = folders.substr(from, colon - from);
        candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
        if (colon == folders.size()) break;
        from = colon + 1;
    }
    return candidates;
}

// This process's environment with `changes` applied: "NAME=VALUE" sets
// NAME, a bare "NAME" removes it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const std::string& change) { return nameOf(change) == nameOf(text); })) {
            out.emplace_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) out.push_back(change);
    }
    return out;
}

// Everything the child needs between fork and exec, made beforehand: after
// the fork it makes async-signal-safe calls only, and allocates nothing.
struct ExecPlan {
    std::vector<std::string> candidates;
    std::vector<char*> argv;
    std::vector<std::string> environment;  // the child's, "NAME=VALUE" each
    std::vector<char*> envp;               // points into `environment`
    const char* workingDir = nullptr;      // nullptr: stay in the current one
    int stdinFd = -1;
    int outputFd = -1;
    int reportFd = -1;  // where a failure's errno goes; closed by a successful exec
    int deathSignal = SIGKILL;
    pid_t parent = -1;
    int maxFd = 0;  // bound for closing descriptors one by one, if close_range is missing
};

[[noreturn]] void reportAndExit(int reportFd, int error) noexcept {
    // Four bytes to a pipe: written whole or not at all.
    while (::write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Closes every descriptor above 2 but `keep` (which is above 2 as well).
void closeAllBut(int keep, int maxFd) noexcept {
    const auto first = static_cast<unsigned>(STDERR_FILENO + 1);
    const auto kept = static_cast<unsigned>(keep);
    if ((kept == first || ::close_range(first, kept - 1, 0) == 0) && ::close_range(kept + 1, ~0U, 0) == 0) return;
    // close_range is missing (a kernel before 5.9): one by one.
    for (int fd = STDERR_FILENO + 1; fd < maxFd; ++fd) {
        if (fd != keep) ::close(fd);
    }
}

// The forked child, up to the exec of the program. It starts with every
// signal blocked (the parent blocked them around the fork), so none of the
// parent's handlers can run here before the dispositions are reset.
[[noreturn]] void runChild(const ExecPlan& plan) noexcept {
    // A group of its own, for a clean-up to reach what it starts in turn.
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, plan.deathSignal) != 0) reportAndExit(plan.reportFd, errno);
    // The parent may have died before the prctl: then no signal will come.
    if (::getppid() != plan.parent) ::_exit(127);

    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        // Fails for SIGKILL, SIGSTOP and the C library's own reserved
        // signals, none of which can be ignored or caught by us.
        ::sigaction(sig, &byDefault, nullptr);
    }

    if (::dup2(plan.stdinFd, STDIN_FILENO) < 0 || ::dup2(plan.outputFd, STDOUT_FILENO) < 0 ||
        ::dup2(plan.outputFd, STDERR_FILENO) < 0) {
        reportAndExit(plan.reportFd, errno);
    }
    // Ours are close-on-exec already; this also keeps out any descriptor that
    // other code in this process opened without the flag.
    closeAllBut(plan.reportFd, plan.maxFd);
    if (plan.workingDir != nullptr && ::chdir(plan.workingDir) != 0) reportAndExit(plan.reportFd, errno);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // execvp's rules for trying the candidates: a denied one is remembered
    // and the search goes on, a missing one is skipped, any other error ends
    // the search.
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
        switch (errno) {
            case EACCES:
                denied = true;
                break;
            case ENOENT:
            case ENOTDIR:
            case ESTALE:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                reportAndExit(plan.reportFd, errno);
        }
    }
    reportAndExit(plan.reportFd, denied ? EACCES : ENOENT);
}

// Reaps `pid` once it has ended, or only looks when `block` is false: 1 when
// reaped (`status` filled), 0 while it runs, -1 with errno on failure. The
// child leaves the registry before it is reaped, while its process number
// still cannot name another process.
int reapChild(pid_t pid, bool block, int& status) noexcept {
    siginfo_t info{};
    int r = -1;
    while ((r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG))) < 0 &&
           errno == EINTR) {
    }
    if (r < 0) return -1;
    if (info.si_pid == 0) return 0;
    child_registry::remove(pid);
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r < 0 ? -1 : 1;
}

void killAndReap(pid_t pid) noexcept {
    ::kill(pid, SIGKILL);
    int status = 0;
    (void)reapChild(pid, true, status);
}

// The one place where a child process is made: `program` looked up on PATH,
// with `args`, in `workingDir` (empty: the current one), reading `stdinFd`
// and writing both stdout and stderr to `outputFd`, with every other
// descriptor closed, default signal dispositions, an empty signal mask, a
// process group of its own and `onParentDeath`'s signal when this process
// ends.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir,
                 int stdinFd, int outputFd, ParentDeath onParentDeath, const std::vector<std::string>& environment) {
    // The kernel sends the parent-death signal when the thread that forked
    // ends: only the main thread lives as long as the process.
    if (::gettid() != ::getpid()) {
        throw std::logic_error("child processes are started from the main thread only: '" + program + "'");
    }

    ExecPlan plan;
    plan.candidates = candidatePaths(program);
    plan.argv.reserve(args.size() + 2);
    // execve takes `char* const argv[]` for C's sake but never writes through it.
    plan.argv.push_back(const_cast<char*>(program.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    for (const std::string& a : args) {
        plan.argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    plan.argv.push_back(nullptr);
    plan.environment = childEnvironment(environment);
    for (std::string& entry : plan.environment) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    plan.workingDir = workingDir.empty() ? nullptr : workingDir.c_str();
    plan.stdinFd = stdinFd;
    plan.outputFd = outputFd;
    plan.deathSignal = onParentDeath == ParentDeath::Terminate ? SIGTERM : SIGKILL;
    plan.parent = ::getpid();
    rlimit files{};
    plan.maxFd =
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < INT_MAX ? static_cast<int>(files.rlim_cur) : 65536;

    Pipe report = makePipe();
    plan.reportFd = report.writeEnd.get();
    child_registry::reserve();

    // Blocked from before the fork until the child is noted in the registry
    // (and in the child until its dispositions are back to the defaults).
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = ::fork();
    if (pid == 0) runChild(plan);
    const int forkError = errno;
    if (pid > 0) {
        // The parent sets the group too, so that it exists whichever of the
        // two gets there first.
        ::setpgid(pid, pid);
        child_registry::add(pid);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) throw OSError(errnoText(forkError));

    // Zero bytes once the exec has closed the pipe; the errno of the failure
    // otherwise, after which the child ends at once.
    report.writeEnd.reset();
    int error = 0;
    ssize_t got = -1;
    while ((got = ::read(report.readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != 0) {
        const int failure = got == static_cast<ssize_t>(sizeof error) ? error : errno;
        killAndReap(pid);
        throwSpawnError(failure, program);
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
        killAndReap(pid);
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
                                 const std::string& workingDir, ParentDeath onParentDeath,
                                 const std::vector<std::string>& environment) {
    // A NUL inside a C string would silently cut it short: refuse instead.
    if (hasNul(program) || hasNul(workingDir) || std::any_of(args.begin(), args.end(), hasNul) ||
        std::any_of(environment.begin(), environment.end(), hasNul)) {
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
    state.pid =
        spawnChild(program, args, workingDir, input.readEnd.get(), output.writeEnd.get(), onParentDeath, environment);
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
        (void)reapChild(s_.pid, false, status);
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
    const int r = reapChild(s_.pid, block, status);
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

void ChildProcess::writeInput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(s_.input.get(), text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OSError(errnoText(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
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

ReadStatus ChildProcess::scanLine(std::string_view marker, bool& holdsMarker, TimePoint deadline) {
    holdsMarker = false;
    std::string& buffer = s_.buffer;
    std::size_t& start = s_.bufferStart;
    const auto holds = [&](std::size_t from, std::size_t to) {
        return std::string_view(buffer).substr(from, to - from).find(marker) != std::string_view::npos;
    };
    std::size_t scanFrom = start;  // bytes before this hold no '\n'
    for (;;) {
        const std::size_t nl = buffer.find('\n', scanFrom);
        if (nl != std::string::npos) {
            holdsMarker = holds(start, nl);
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
            holdsMarker = any && holds(start, buffer.size());
            buffer.clear();
            start = 0;
            return any ? ReadStatus::Line : ReadStatus::End;
        }
        // Everything from `start` on is one unfinished line. Of it only the
        // marker itself is kept once seen (the line will hold it whatever
        // follows), else the last bytes that could begin a marker completed
        // by the next chunk.
        const std::string_view rest = std::string_view(buffer).substr(start);
        const std::size_t at = rest.find(marker);
        const std::size_t keepFrom =
            at != std::string_view::npos
                ? start + at
                : buffer.size() - std::min(rest.size(), marker.empty() ? 0 : marker.size() - 1);
        const std::size_t keep = at != std::string_view::npos ? marker.size() : buffer.size() - keepFrom;
        buffer.erase(keepFrom + keep);
        buffer.erase(0, keepFrom);
        start = 0;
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
