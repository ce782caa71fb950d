// Helpers shared by the tests that run the library against the fake "java"
// and "nim" programs in tests/data/fakes.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

inline std::string fakesDir() { return TEST_DATA_DIR "/fakes"; }

// Sets environment variables for the life of the object and restores the
// earlier values (or their absence) afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    // The fakes first on PATH, the rest of PATH after them (bash, sleep...).
    void putFakesFirstOnPath() {
        const char* path = std::getenv("PATH");
        set("PATH", fakesDir() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }

private:
    void remember(const std::string& name) {
        if (saved_.count(name) != 0) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh directory under the system's temporary folder, removed with all its
// contents at the end. `path()` is canonical, as the fakes report it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "battle_test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        path_ = fs::canonical(pattern).string();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// One start recorded by a fake: its working directory and arguments.
struct Call {
    std::string cwd;
    std::vector<std::string> args;
};

inline std::vector<Call> readCalls(const std::string& logPath) {
    std::vector<Call> calls;
    std::istringstream in(readFile(logPath));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("call ", 0) == 0) {
            calls.push_back({line.substr(5), {}});
        } else if (line.rfind("arg ", 0) == 0 && !calls.empty()) {
            calls.back().args.push_back(line.substr(4));
        }
    }
    return calls;
}

// Process ids a fake wrote into `path`, one per line.
inline std::vector<pid_t> readPids(const std::string& path) {
    std::vector<pid_t> pids;
    std::istringstream in(readFile(path));
    for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// Processor time (user + system) this process used so far, in seconds.
inline double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Number of descriptors this process has open.
inline int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1;  // the iterator's own descriptor
}

// The processes on this machine whose /proc folder satisfies `match`.
inline std::vector<pid_t> processesWhere(const std::function<bool(const fs::path&)>& match) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (match(entry.path())) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Blocks until the process `pid` (not necessarily our child) has ended, at
// most `limit`. True when it ended (or was already gone).
inline bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds limit) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int r = -1;
    do {
        r = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (r < 0 && errno == EINTR);
    ::close(fd);
    return r > 0;
}

// Waits, at most `limit`, until `ready()` holds, checking every 20 ms; for
// traces that other processes leave in files.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 20);
    }
    return true;
}

namespace detail {

inline void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

inline std::string encode(const testing::TestPartResult& r) {
    const std::string file = r.file_name() != nullptr ? r.file_name() : "";
    const std::string message = r.message();
    return file + "\n" + std::to_string(r.line_number()) + "\n" + std::to_string(message.size()) + "\n" + message;
}

}  // namespace detail

// Runs `body` in a forked copy of this process and reports its gtest failures
// here. The server manager keeps one server per process, so every test that
// may start one runs in its own copy. The copy ends through std::exit, so its
// exit procedures run as at the end of a real test program. The parent must
// not have started any thread.
inline void inFreshProcess(const std::function<void()>& body, std::chrono::seconds limit = std::chrono::seconds(90)) {
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        testing::TestPartResultArray results;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            try {
                body();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unexpected exception: " << e.what();
            } catch (...) {
                ADD_FAILURE() << "unexpected exception of unknown type";
            }
        }
        std::string report;
        for (int i = 0; i < results.size(); ++i) report += detail::encode(results.GetTestPartResult(i));
        detail::writeAll(fds[1], report);
        std::exit(0);
    }
    ::close(fds[1]);

    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        std::array<char, 4096> buffer{};
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_FALSE(timedOut) << "the test's own process did not end within " << limit.count() << " s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test's own process ended abnormally, status " << status;

    std::istringstream in(report);
    for (std::string file, lineText, sizeText;
         std::getline(in, file) && std::getline(in, lineText) && std::getline(in, sizeText);) {
        std::string message(std::stoul(sizeText), '\0');
        in.read(message.data(), static_cast<std::streamsize>(message.size()));
        ADD_FAILURE_AT(file.empty() ? "(unknown)" : file.c_str(), std::stoi(lineText)) << message;
    }
}

}  // namespace test_support
