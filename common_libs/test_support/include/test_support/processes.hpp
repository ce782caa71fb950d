// Looking at this process and at others: open descriptors, the process list,
// waiting for a process or a condition, the processor time used, and running
// a test body in a forked copy of the test program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// Every open descriptor of this process with what it refers to (the
// /proc/self/fd link), without the one used to list them.
[[nodiscard]] std::map<int, std::string> openDescriptors();

// The processes on this machine whose /proc folder satisfies `match`.
[[nodiscard]] std::vector<pid_t> processesWhere(const std::function<bool(const std::filesystem::path&)>& match);

// The live processes whose environment, as they were started, holds `entry`
// ("NAME=value") as one whole entry: the processes a program started, and
// theirs in turn, when the program was given a marker variable they inherit.
// Zombies have no environment left and are not listed.
[[nodiscard]] std::vector<pid_t> processesWithEnvironment(const std::string& entry);

// The parent of `pid` (from /proc/<pid>/stat), or -1 when it is gone.
[[nodiscard]] pid_t parentOf(pid_t pid);

// The command line of `pid` with its arguments joined by blanks; empty when
// it is gone (or a zombie).
[[nodiscard]] std::string commandLineOf(pid_t pid);

// Blocks until the process `pid` (not necessarily our child) has ended, at
// most `limit`. True when it ended (or was already gone).
[[nodiscard]] bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds limit);

// Waits, at most `limit`, until `ready()` holds, checking every 20 ms; for
// traces that other processes leave in files.
[[nodiscard]] bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit);

// Wall-clock and processor time (user + system, this process) of one piece
// of work.
struct Usage {
    std::chrono::duration<double> wall{};
    std::chrono::duration<double> cpu{};
};

[[nodiscard]] Usage measureUsage(const std::function<void()>& work);

// The processor time this process has used so far.
[[nodiscard]] std::chrono::duration<double> processCpuTime();

// Resident memory of this process from /proc/self/status, in bytes: now
// (VmRSS) and the peak so far (VmHWM). A forked copy starts its peak afresh
// at what it holds when it is made.
struct ResidentMemory {
    std::int64_t now = 0;
    std::int64_t peak = 0;
};

[[nodiscard]] ResidentMemory residentMemory();

// Passes when the work took at least `minimumWall` and used the processor
// for less than a fifth of its wall time: a wait that blocks rather than
// spins. A guard against busy waiting, not a speed target.
[[nodiscard]] testing::AssertionResult waitedIdly(const Usage& usage, std::chrono::duration<double> minimumWall);

// Runs `body` in a forked copy of this process and reports its gtest failures
// here. The server manager keeps one server per process, so every test that
// may start one runs in its own copy. The copy ends through std::exit, so its
// exit procedures run as at the end of a real test program. The parent must
// not have started any thread.
void inFreshProcess(const std::function<void()>& body, std::chrono::seconds limit = std::chrono::seconds(90));

}  // namespace test_support
