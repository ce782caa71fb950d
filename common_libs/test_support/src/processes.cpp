/*
 * Looks at processes through /proc and pidfds, measures time and memory, and runs test bodies in a
 * forked copy. The process queries share readProcFile, which yields empty text for a process that
 * has gone, so one ending in the middle of a scan is simply not matched. inFreshProcess forks; the
 * copy collects its gtest failures in runCopy, encodes them and writes them into a pipe. The
 * parent reads that pipe to its end or the deadline, reaps the copy, and raises the decoded
 * failures as its own.
 */
#include <test_support/processes.hpp>
#include "unique_fd.hpp"

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace test_support {

namespace fs = std::filesystem;
using battle_test::UniqueFd;

std::map<int, std::string> openDescriptors() {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/fd"), ::closedir);
    if (dir == nullptr) {
        throw std::system_error(errno, std::generic_category(), "opendir /proc/self/fd");
    }
    std::map<int, std::string> open;
    // The listing itself opens a descriptor, which would otherwise appear in the result.
    const int own = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        if (fd == own) {
            continue;
        }
        // The error code keeps an unreadable link from throwing; that descriptor is then listed
        // with an empty target.
        std::error_code ec;
        open[fd] = fs::read_symlink(fs::path("/proc/self/fd") / entry->d_name, ec).string();
    }
    return open;
}

std::vector<pid_t> processesWhere(const std::function<bool(const fs::path&)>& match) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process folders are the ones with purely numeric names; this skips entries such as
        // /proc/self and /proc/sys, and makes std::stol below succeed.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The process may end between being listed and being matched, so `match` has to cope with
        // a folder that has vanished.
        if (match(entry.path())) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

namespace {

// The whole file under /proc; empty when the process is gone or the file is
// not readable.
std::string readProcFile(pid_t pid, const char* name) {
    const UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid()) {
        return text;
    }
    // Files under /proc generally report size 0, so the text is read in pieces until read()
    // returns 0 instead of being sized beforehand.
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::vector<pid_t> processesWithEnvironment(const std::string& entry) {
    return processesWhere([&entry](const fs::path& proc) {
        const std::string environment = readProcFile(std::stoi(proc.filename().string()), "environ");
        // Entries are NUL-terminated: a whole entry sits between two NULs (or
        // at the start).
        for (std::size_t at = environment.find(entry); at != std::string::npos; at = environment.find(entry, at + 1)) {
            // Looking for "A=1", the text "XA=1" fails because an 'X' comes before the match, and
            // "A=12" because a '2' follows it. The search then goes on one byte later, as a whole
            // entry may still come.
            const std::size_t end = at + entry.size();
            if ((at == 0 || environment[at - 1] == '\0') && end < environment.size() && environment[end] == '\0') {
                return true;
            }
        }
        return false;
    });
}

pid_t parentOf(pid_t pid) {
    // "pid (comm) state ppid ...": the command name may hold blanks and
    // parentheses, so the fields are read after its last ')'.
    const std::string stat = readProcFile(pid, "stat");
    // For "42 (a) b) S 7 ..." the last ')' leaves " S 7 ...", which gives state S and parent 7.
    // Empty text, from a process that is gone, has no ')' and gives -1.
    const std::size_t close = stat.rfind(')');
    char state = 0;
    long parent = -1;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) {
        return -1;
    }
    return static_cast<pid_t>(parent);
}

std::string commandLineOf(pid_t pid) {
    std::string line = readProcFile(pid, "cmdline");
    // The final terminators go first, so that they do not become trailing blanks: "nim\0c\0"
    // becomes "nim c".
    while (!line.empty() && line.back() == '\0') {
        line.pop_back();
    }
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds limit) {
    // A pidfd can be polled for any process, whereas waitpid serves only children. It becomes
    // readable when the process terminates, even before its parent has reaped it.
    const UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exitFd.valid()) {
        // ESRCH means there is no such process, which counts as ended; any other failure to open
        // the pidfd is reported as false.
        return errno == ESRCH;
    }
    pollfd p{exitFd.get(), POLLIN, 0};
    int r = -1;
    do {
        r = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so even a limit of zero gets one check, and a
    // condition that comes true during the last pause still counts.
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::poll(nullptr, 0, 20);
    }
    return true;
}

std::chrono::duration<double> processCpuTime() {
    // RUSAGE_SELF adds up all threads of this process but leaves out its children, so work done in
    // a child does not show up here.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return std::chrono::duration<double>(std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec));
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Usage measureUsage(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const auto cpuBefore = processCpuTime();
    work();
    return {std::chrono::steady_clock::now() - start, processCpuTime() - cpuBefore};
}

ResidentMemory residentMemory() {
    ResidentMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    // Lines such as "VmHWM:\t    5120 kB".
    const auto kibibytesAfter = [&line](std::string_view field) -> std::optional<std::int64_t> {
        if (line.rfind(field, 0) != 0) return std::nullopt;
        // The result is already in bytes: strtoll skips the tab and blanks and stops at " kB", so
        // 5120 kB gives 5120 * 1024 = 5242880.
        return std::int64_t{1024} * std::strtoll(line.c_str() + field.size(), nullptr, 10);
    };
    while (std::getline(status, line)) {
        if (auto kib = kibibytesAfter("VmRSS:")) memory.now = *kib;
        if (auto kib = kibibytesAfter("VmHWM:")) memory.peak = *kib;
    }
    if (memory.now == 0 || memory.peak == 0) ADD_FAILURE() << "no VmRSS or VmHWM in /proc/self/status";
    return memory;
}

testing::AssertionResult waitedIdly(const Usage& usage, std::chrono::duration<double> minimumWall) {
    if (usage.wall < minimumWall) {
        return testing::AssertionFailure()
               << "the wait ended after " << usage.wall.count() << " s, before " << minimumWall.count() << " s";
    }
    // A wait of 1 s may use just under 0.2 s of processor time; exactly 0.2 s already fails.
    if (usage.cpu >= 0.2 * usage.wall) {
        return testing::AssertionFailure()
               << "the wait used " << usage.cpu.count() << " s of processor time over " << usage.wall.count() << " s";
    }
    return testing::AssertionSuccess();
}

namespace {

void writeAll(int fd, const std::string& data) {
    // A single write may take only part of the data, as a pipe holds a limited amount, so the loop
    // goes on from what was accepted.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string encode(const testing::TestPartResult& r) {
    const std::string file = r.file_name() != nullptr ? r.file_name() : "";
    const std::string message = r.message();
    return file + "\n" + std::to_string(r.line_number()) + "\n" + std::to_string(message.size()) + "\n" + message;
}

// In the forked copy: runs `body`, sends its failures through `report` and
// ends the copy.
[[noreturn]] void runCopy(const std::function<void()>& body, const UniqueFd& report) {
    testing::TestPartResultArray results;
    {
        // Failures are collected instead of printed, including those from threads the body starts.
        // The enclosing block ends the interception before the results are encoded.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        // An exception that escaped here would unwind into the caller's test run, which the copy
        // would then carry on as a second one.
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unexpected exception of unknown type";
        }
    }
    std::string encoded;
    for (int i = 0; i < results.size(); ++i) {
        encoded += encode(results.GetTestPartResult(i));
    }
    writeAll(report.get(), encoded);
    // The status is 0 even when the body had failures, since those travel through the pipe; any
    // other ending tells the parent that the copy broke off.
    std::exit(0);
}

}  // namespace

void inFreshProcess(const std::function<void()>& body, std::chrono::seconds limit) {
    battle_test::Pipe reportPipe = battle_test::openPipe();
    ASSERT_TRUE(reportPipe.readEnd.valid()) << std::strerror(errno);
    UniqueFd& reportRead = reportPipe.readEnd;
    UniqueFd& reportWrite = reportPipe.writeEnd;
    // Output still buffered at the fork would be copied and then printed twice, as std::exit in
    // the copy flushes its buffers too.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        reportRead.reset();
        runCopy(body, reportWrite);
    }
    // While the parent held a write end of its own, the read below would never see the end of the
    // pipe.
    reportWrite.reset();

    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    // The report is read before waitpid: a copy with more to say than the pipe holds would block
    // in write, and a parent already waiting for it would never empty the pipe.
    for (;;) {
        // Rounded up, so that a remaining 0.4 ms becomes a 1 ms poll and not a timeout declared
        // too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{reportRead.get(), POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) {
            continue;  // interrupted, or the deadline: the loop's head decides
        }
        std::array<char, 4096> buffer{};
        const ssize_t n = ::read(reportRead.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        report.append(buffer.data(), static_cast<std::size_t>(n));
    }
    reportRead.reset();
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // A killed copy is reaped here as well, before the assertion below can leave the function.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // On a timeout this returns before decoding, so a record cut off halfway is never parsed.
    ASSERT_FALSE(timedOut) << "the test's own process did not end within " << limit.count() << " s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test's own process ended abnormally, status " << status;

    std::istringstream in(report);
    for (std::string file, lineText, sizeText;
         std::getline(in, file) && std::getline(in, lineText) && std::getline(in, sizeText);) {
        std::string message(std::stoul(sizeText), '\0');
        // Read by byte count, not by line, which leaves the stream exactly at the next record's
        // file name.
        in.read(message.data(), static_cast<std::streamsize>(message.size()));
        ADD_FAILURE_AT(file.empty() ? "(unknown)" : file.c_str(), std::stoi(lineText)) << message;
    }
}

}  // namespace test_support
