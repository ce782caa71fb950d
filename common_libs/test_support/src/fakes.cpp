#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>

#include <algorithm>
#include <sstream>

namespace test_support {

std::string fakesDir() { return TEST_SUPPORT_FAKES_DIR; }

namespace {

// The order in which two recorded processes were started: by start time, and
// within one clock tick by process number, which the kernel hands out in
// increasing order up to pid_max and then wraps around; among processes
// started within one tick, the one far ahead (more than half the range) was
// numbered before the wrap.
bool startedBefore(const Call& a, const Call& b, long pidMax) {
    if (a.startTicks != b.startTicks) return a.startTicks < b.startTicks;
    const long ahead = ((b.pid - a.pid) % pidMax + pidMax) % pidMax;
    return ahead != 0 && ahead < pidMax / 2;
}

long pidMax() {
    long value = 0;
    std::istringstream(readFile("/proc/sys/kernel/pid_max")) >> value;
    return value > 0 ? value : 32768;
}

}  // namespace

std::vector<Call> readCalls(const std::string& logPath) {
    std::vector<Call> calls;
    std::istringstream in(readFile(logPath));
    bool allTimed = true;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("start ", 0) == 0) {
            Call started;
            std::istringstream(line.substr(6)) >> started.startTicks >> started.pid;
            calls.push_back(started);
        } else if (line.rfind("call ", 0) == 0) {
            if (calls.empty() || !calls.back().cwd.empty() || calls.back().pid == 0) {
                calls.emplace_back();
                allTimed = false;
            }
            calls.back().cwd = line.substr(5);
        } else if (line.rfind("arg ", 0) == 0 && !calls.empty()) {
            calls.back().args.push_back(line.substr(4));
        }
    }
    if (allTimed) {
        const long range = pidMax();
        std::stable_sort(calls.begin(), calls.end(),
                         [range](const Call& a, const Call& b) { return startedBefore(a, b, range); });
    }
    return calls;
}

std::vector<pid_t> readPids(const std::string& path) {
    std::vector<pid_t> pids;
    std::istringstream in(readFile(path));
    for (long pid = 0; in >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

}  // namespace test_support
