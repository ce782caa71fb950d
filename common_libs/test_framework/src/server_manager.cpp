#include <battle_test/errors.hpp>
#include <battle_test/server_manager.hpp>
#include <battle_test/settings.hpp>
#include "child_process.hpp"
#include "launch.hpp"
#include "server_startup.hpp"
#include "unique_fd.hpp"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace battle_test {

namespace {

using Clock = ChildProcess::Clock;
using TimePoint = ChildProcess::TimePoint;

constexpr auto kStartupLimit = std::chrono::seconds(15);

// What the thread that reads the server's output found out.
enum class Readiness : int {
    Waiting,   // nothing yet
    Ready,     // the readiness line came before the deadline
    TimedOut,  // the deadline passed first
    Stopped,   // asked to stop before either
};

// The one server of this process. It lives on the heap and is never
// destroyed: the exit procedure runs from std::atexit, and an object with
// static storage could already be gone by then (destructors of statics and
// atexit procedures run interleaved, in reverse order of registration).
struct ServerState {
    std::optional<ChildProcess> serverProc;
    std::int64_t serverPort = 0;
    // From its start on, the server's output is read by this thread: first
    // for the readiness line, until the deadline, then read and thrown away,
    // so that a server that logs a lot never blocks on a full pipe. The
    // caller meanwhile does other work (compiles the bots) and learns the
    // answer from `readiness`, announced on the eventfd `answerFd`.
    // `stopFd` is an eventfd that ends the thread for good.
    std::thread watchThread;
    UniqueFd stopFd;
    UniqueFd answerFd;
    std::atomic<Readiness> readiness{Readiness::Waiting};
    TimePoint deadline{};
    bool ready = false;  // the caller has seen the readiness line
    // Set once the exit procedure has run for the current server: a process
    // that started more than one server (after a failed start) has the
    // procedure registered more than once.
    bool stoppedAtExit = false;
    // The process that started the server. A forked copy of it inherits this
    // state and the exit procedure, but neither the server nor the thread
    // are its own: when such a copy exits, nothing is done.
    pid_t owner = -1;
};

ServerState& state() {
    static auto* const instance = new ServerState();
    return *instance;
}

[[noreturn]] void throwErrno() { throw OSError(std::strerror(errno)); }

// Milliseconds for poll() until `deadline`, rounded up so that the last pass
// does not become a busy loop of zero-millisecond polls.
int msUntil(TimePoint deadline) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

void signalFd(int fd) {
    const std::uint64_t one = 1;
    ssize_t written = -1;
    do {
        written = ::write(fd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

// Reads the server's lines until one holds the readiness marker, the
// deadline passes (the clock is read before each line) or `stopFd` wakes it.
// Once the output has ended every further read would give nothing, so it
// waits for the deadline without spinning.
Readiness awaitMarker(ChildProcess& server, TimePoint deadline, int stopFd) {
    bool outputEnded = false;
    while (Clock::now() < deadline) {
        if (!outputEnded) {
            // What has arrived, without blocking: a whole line, the end, or
            // nothing yet (a partial line stays buffered). The line itself is
            // not kept: a server that writes an endless line must not make
            // this process hold it.
            bool holdsMarker = false;
            const ReadStatus status = server.scanLine(kServerReadinessMarker, holdsMarker, Clock::now());
            if (status == ReadStatus::Line) {
                if (holdsMarker) return Readiness::Ready;
                continue;
            }
            if (status == ReadStatus::End) outputEnded = true;
        }
        std::array<pollfd, 2> fds = {{{stopFd, POLLIN, 0}, {outputEnded ? -1 : server.outputFd(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), msUntil(deadline)) < 0 && errno != EINTR) return Readiness::TimedOut;
        if (fds[0].revents != 0) return Readiness::Stopped;
    }
    return Readiness::TimedOut;
}

// Discards everything the server writes until its output ends or the stop
// descriptor becomes readable. Blocks in poll() between reads.
void drainOutput(int outFd, int stopFd) {
    std::array<char, std::size_t{64} * 1024> scratch{};
    std::array<pollfd, 2> fds = {{{outFd, POLLIN, 0}, {stopFd, POLLIN, 0}}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLNVAL) != 0) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(outFd, scratch.data(), scratch.size());
            if (n == 0) return;  // the server closed its output
            if (n < 0 && errno != EINTR && errno != EAGAIN) return;
        }
    }
}

void watchServer(ServerState* s) {
    const Readiness found = awaitMarker(*s->serverProc, s->deadline, s->stopFd.get());
    s->readiness.store(found);
    signalFd(s->answerFd.get());
    if (found == Readiness::Ready) drainOutput(s->serverProc->outputFd(), s->stopFd.get());
}

void startWatch(ServerState& s) {
    UniqueFd stopFd(::eventfd(0, EFD_CLOEXEC));
    UniqueFd answerFd(::eventfd(0, EFD_CLOEXEC));
    if (!stopFd.valid() || !answerFd.valid()) throwErrno();
    s.stopFd = std::move(stopFd);
    s.answerFd = std::move(answerFd);
    s.readiness.store(Readiness::Waiting);
    // The thread starts with every signal blocked, so that a signal sent to
    // the process (an interrupt, a termination request) is handled by the
    // main thread, whose stack the handler's trace shows.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        s.watchThread = std::thread(watchServer, &s);
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void stopWatch(ServerState& s) {
    if (!s.stopFd.valid()) return;
    signalFd(s.stopFd.get());
    if (s.watchThread.joinable()) s.watchThread.join();
    s.stopFd.reset();
    s.answerFd.reset();
}

// Registered with std::atexit once per started server. Stops the thread
// (which waits only for the wake-up, not for the server) and closes the
// handle. The server's SIGTERM is its parent-death signal: the kernel sends
// it once this process has ended, right after the exit procedures, as it
// does when the process dies any other way. Sending it here as well would
// make it two.
void stopServerAtExit() {
    ServerState& s = state();
    if (!s.serverProc || s.stoppedAtExit || s.owner != ::getpid()) return;
    s.stoppedAtExit = true;
    stopWatch(s);
    s.serverProc->close();
}

}  // namespace

ChildProcess startServerProcess(const std::string& jarPath, std::int64_t port,
                                std::span<const char* const> jvmOptions) {
    std::vector<std::string> args(jvmOptions.begin(), jvmOptions.end());
    args.insert(args.end(), {"-jar", jarPath, "--port", std::to_string(port), "--enable-initial-position"});
    return ChildProcess::start("java", args, {}, ParentDeath::Terminate);
}

std::int64_t findFreePort() {
    const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!probe.valid()) throwErrno();

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(0);
    // The sockets API takes every address family through `sockaddr*`.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    if (::bind(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) throwErrno();

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&bound), &length) < 0) throwErrno();
    return ntohs(bound.sin_port);
}

void startServer() {
    ServerState& s = state();
    if (s.serverProc) return;

    const std::string jarPath = serverJarPath();
    if (!isRegularFile(jarPath)) {
        throw IOError("TR server JAR not found: " + jarPath + "\nSet TR_SERVER_JAR env var to override.");
    }

    s.serverPort = findFreePort();
    // SIGTERM when this process ends, however it ends: that is how the
    // server is stopped at exit (see stopServerAtExit). Its own shutdown
    // closes its connections, and it starts nothing that SIGTERM would leave
    // behind.
    s.serverProc.emplace(startServerProcess(jarPath, s.serverPort));
    s.stoppedAtExit = false;
    s.ready = false;
    s.owner = ::getpid();
    std::atexit(stopServerAtExit);

    s.deadline = Clock::now() + kStartupLimit;
    try {
        startWatch(s);
    } catch (...) {
        // Without the thread nobody would read the readiness line: take the
        // server down as after a failed start.
        ChildProcess failed = std::move(*s.serverProc);
        s.serverProc.reset();
        if (!failed.exitCode()) failed.terminate();
        failed.close();
        throw;
    }
}

void awaitServer() {
    ServerState& s = state();
    if (!s.serverProc || s.ready) return;

    // The thread answers by the deadline at the latest: it reads the clock
    // before every line and never waits past the deadline.
    for (;;) {
        pollfd answer{s.answerFd.get(), POLLIN, 0};
        if (::poll(&answer, 1, -1) > 0 || errno != EINTR) break;
    }
    if (s.readiness.load() == Readiness::Ready) {
        s.ready = true;
        return;
    }
    stopWatch(s);

    // Take the handle out first so that the state is "no server" even when
    // the signal can't be sent; the handle is closed when `failed` goes. A
    // server seen to have ended already is not signalled.
    ChildProcess failed = std::move(*s.serverProc);
    s.serverProc.reset();
    if (!failed.exitCode()) failed.terminate();
    failed.close();
    throw TimeoutError("TR server did not start within 15.0s");
}

void ensureServer() {
    startServer();
    awaitServer();
}

std::string getServerUrl() {
    const ServerState& s = state();
    if (s.serverPort == 0) throw CatchableError("Server not started \u2014 call ensureServer() first");
    return "ws://localhost:" + std::to_string(s.serverPort);
}

}  // namespace battle_test
