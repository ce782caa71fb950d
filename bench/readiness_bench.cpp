// How long ensureServer takes to return after the server printed its
// readiness line.
//
// The server is this very program: started under the name "java" (a symbolic
// link in a private bin folder put first on PATH), it stamps CLOCK_MONOTONIC
// into a file, prints the readiness line at once and then waits for SIGTERM.
// A compiled stand-in keeps the stamp next to the write; a shell script
// would add a fraction of a millisecond of its own between the two.
//
// Each iteration runs in a forked copy of the benchmark, because the server
// manager starts one server per process: the copy calls ensureServer, reads
// CLOCK_MONOTONIC as soon as it returns, and reports the difference through a
// pipe. The copy then ends through exit(), so its exit procedure stops the
// stand-in server. Only that difference is timed (manual time): the fork and
// the server's start-up are not.
#include <battle_test/server_manager.hpp>
#include "unique_fd.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kStampVariable = "READINESS_BENCH_STAMP";

void writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The stand-in server: "java -jar <jar> --port <n> --enable-initial-position".
// Runs before main (glibc passes argc/argv to constructors) and never returns.
__attribute__((constructor)) void serveWhenStartedAsJava(int argc, char** argv, char**) {
    if (argc < 5 || std::strcmp(::basename(argv[0]), "java") != 0) return;
    const char* stampPath = std::getenv(kStampVariable);
    if (stampPath == nullptr) ::_exit(3);
    const int stampFd = ::open(stampPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (stampFd < 0) ::_exit(3);
    std::array<char, 160> line{};
    const int length = std::snprintf(line.data(), line.size(),
                                     "12:00:00.000 INFO  Starting server on port %s with supporting game type(s): "
                                     "classic\n",
                                     argv[4]);
    ::alarm(60);  // never outlive a benchmark that went wrong
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    writeAll(stampFd, &now, sizeof now);
    writeAll(STDOUT_FILENO, line.data(), static_cast<std::size_t>(length));
    for (;;) ::pause();  // until SIGTERM (default action) or the alarm
}

double monotonicSeconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One start in a fresh process; the seconds from the readiness line to
// ensureServer's return, or a negative value when something failed.
double oneStart(const std::string& stampPath) {
    battle_test::Pipe report = battle_test::openPipe();
    if (!report.readEnd.valid()) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        report.readEnd.reset();
        double latency = -1;
        try {
            battle_test::ensureServer();
            timespec returnedAt{};
            ::clock_gettime(CLOCK_MONOTONIC, &returnedAt);
            timespec printedAt{};
            std::ifstream stamp(stampPath, std::ios::binary);
            // The stamp file holds the stand-in's timespec as raw bytes.
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
            if (stamp.read(reinterpret_cast<char*>(&printedAt), sizeof printedAt)) {
                latency = monotonicSeconds(returnedAt) - monotonicSeconds(printedAt);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ensureServer failed: %s\n", e.what());
        }
        writeAll(report.writeEnd.get(), &latency, sizeof latency);
        std::exit(0);
    }
    report.writeEnd.reset();
    double latency = -1;
    ssize_t n = -1;
    do {
        n = ::read(report.readEnd.get(), &latency, sizeof latency);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof latency) ? latency : -1;
}

void BM_ReadinessLineToReturn(benchmark::State& state) {
    std::string pattern = "/tmp/readiness_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string dir = pattern;
    std::error_code ec;
    fs::create_directories(dir + "/bin", ec);
    fs::create_symlink(fs::read_symlink("/proc/self/exe", ec), dir + "/bin/java", ec);
    std::ofstream(dir + "/server.jar") << "not really a jar";
    if (ec) {
        state.SkipWithError("could not set up the stand-in server");
        fs::remove_all(dir, ec);
        return;
    }

    const char* path = std::getenv("PATH");
    ::setenv("PATH", (dir + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("TR_SERVER_JAR", (dir + "/server.jar").c_str(), 1);
    ::setenv(kStampVariable, (dir + "/stamp").c_str(), 1);

    for (auto _ : state) {
        fs::remove(dir + "/stamp", ec);
        const double latency = oneStart(dir + "/stamp");
        if (latency < 0) {
            state.SkipWithError("a start failed");
            break;
        }
        state.SetIterationTime(latency);
    }
    fs::remove_all(dir, ec);
}

BENCHMARK(BM_ReadinessLineToReturn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
