// The test program ended from outside, on the build's own platform: by
// SIGINT, SIGTERM or SIGKILL, once while a bot compiles, once while the
// compiler's own C compiler runs (a compile from nothing) and once while the
// battle runs. It must die by that signal with the usual report and message,
// and within 2 s of its end no process it started (directly or through its
// children: server, compiler and its C compiler, battle runner and its bots)
// may still run. What it started is found by a marker variable that the test
// puts in the program's environment and that every descendant inherits.
#include <test_support/environment.hpp>
#include <test_support/processes.hpp>
#include <test_support/program_run.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::commandLineOf;
using test_support::parentOf;
using test_support::processesWithEnvironment;

constexpr auto kNothingLeftWithin = 2s;

// The moment the signal is sent, told by the marked processes.
enum class Moment {
    Compiling,   // a "nim" compile runs
    CCompiling,  // nim's C compiler compiles a file ("... -c ..."), on a cold cache
    Battling,    // the battle-runner tool has started a process of its own (a bot)
};

bool isCompiler(pid_t pid) {
    const std::string line = commandLineOf(pid);
    const std::string program = line.substr(0, line.find(' '));
    return program == "nim" || program.ends_with("/nim");
}

bool isCCompile(pid_t pid) { return (commandLineOf(pid) + " ").find(" -c ") != std::string::npos; }

bool isBattleRunner(pid_t pid) {
    const std::string line = commandLineOf(pid);
    return line.find("java") != std::string::npos && line.find(" TestBattleRunner ") != std::string::npos;
}

// True when an ancestor of `pid` satisfies `is`.
template <typename Predicate>
bool descendsFrom(pid_t pid, Predicate is) {
    for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
        if (is(up)) return true;
    }
    return false;
}

bool momentCame(Moment moment, const std::vector<pid_t>& marked) {
    return std::any_of(marked.begin(), marked.end(), [moment](pid_t pid) {
        switch (moment) {
            case Moment::Compiling:
                return isCompiler(pid);
            case Moment::CCompiling:
                return isCCompile(pid) && descendsFrom(pid, isCompiler);
            case Moment::Battling:
                return descendsFrom(pid, isBattleRunner);
        }
        return false;
    });
}

// Vireo's C files and objects: without them the next compile starts from
// nothing and runs the C compiler on every file. Also what a compile cut
// short in the C compiler leaves unfit for the next one.
void removeVireoCCache() { std::filesystem::remove_all(std::string(WORKSPACE_ROOT) + "/Vireo_garage/out/nimcache"); }

// One line per process: its number and command line.
std::string describe(const std::vector<pid_t>& pids) {
    std::ostringstream text;
    for (const pid_t pid : pids) text << "\n  " << pid << ": " << commandLineOf(pid);
    return text.str();
}

// Blocks for `time` without using the processor.
void pause(std::chrono::milliseconds time) { ::poll(nullptr, 0, static_cast<int>(time.count())); }

struct Case {
    int signal;
    Moment moment;
};

std::string caseName(const Case& c) {
    const char* moment = c.moment == Moment::Compiling    ? "WhileCompiling"
                         : c.moment == Moment::CCompiling ? "WhileCCompiling"
                                                          : "WhileBattling";
    return std::string(sigabbrev_np(c.signal)) + moment;
}

void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

class InterruptedRun : public testing::TestWithParam<Case> {};

TEST_P(InterruptedRun, DiesByTheSignalAndLeavesNoProcessBehind) {
    const Case& c = GetParam();
    test_support::ScopedEnv env;
    // The build's own platform at its default paths, the report as users see it.
    for (const char* name : {"TR_SERVER_JAR", "TR_BATTLE_RUNNER", "TR_BATTLE_RUNNER_DIR", "UT_COLOR", "UT_OUTPUT_LEVEL",
                             "UT_ABORT_ON_FAILURE"}) {
        env.unset(name);
    }
    const std::string marker = "VIREO_INTERRUPTED_RUN=" + std::to_string(::getpid()) + "-" + caseName(c);
    test_support::ProgramOptions options;
    options.env.emplace_back(marker.substr(0, marker.find('=')), marker.substr(marker.find('=') + 1));
    options.limit = 240s;
    if (c.moment == Moment::CCompiling) removeVireoCCache();
    test_support::RunningProgram program = test_support::startProgram(TEST_BASIC_BATTLE, options);

    // Watch the marked processes until the moment comes (or the program ends
    // without it: then the case could not be played).
    bool came = false;
    for (const auto giveUp = Clock::now() + 180s; Clock::now() < giveUp; pause(10ms)) {
        if (momentCame(c.moment, processesWithEnvironment(marker))) {
            came = true;
            break;
        }
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0) {
            break;
        }
    }
    const std::vector<pid_t> atSignal = processesWithEnvironment(marker);
    const std::string runningAtSignal = describe(atSignal);
    ASSERT_EQ(::kill(program.pid(), c.signal), 0) << std::strerror(errno);
    const test_support::ProgramRun run = program.finish();
    const auto ended = Clock::now();
    ASSERT_TRUE(came) << "the program ended before the moment came:\n" << run.out << run.err;

    // Nothing it started runs 2 s after its end; whatever does is named, then
    // killed, so that it cannot disturb the next case.
    std::vector<pid_t> left;
    const bool nothingLeft =
        test_support::eventually([&] { return (left = processesWithEnvironment(marker)).empty(); }, kNothingLeftWithin);
    const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
    EXPECT_TRUE(nothingLeft) << left.size() << " process(es) outlived the program by " << kNothingLeftWithin.count()
                             << " s:" << describe(left) << "\nrunning when the signal was sent:" << runningAtSignal;
    for (const pid_t pid : processesWithEnvironment(marker)) ::kill(pid, SIGKILL);
    if (c.moment == Moment::CCompiling) removeVireoCCache();
    if (nothingLeft) {
        std::cout << caseName(c) << ": " << atSignal.size() << " marked process(es) when the signal was sent,"
                  << " none left " << gone.count() << " ms after the program ended\n";
    }

    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFSIGNALED(run.waitStatus)) << "exit status " << WEXITSTATUS(run.waitStatus) << "\n" << run.err;
    EXPECT_EQ(WTERMSIG(run.waitStatus), c.signal);
    // The report stops in the integration test, before its result line.
    EXPECT_EQ(run.out,
              "\n[Suite] parseServerOutput\n  [OK] parses a 1-round battle fixture\n"
              "\n[Suite] Vireo integration battles\n");
    switch (c.signal) {
        case SIGINT:
            EXPECT_TRUE(run.err.starts_with("Stack trace (most recent call first):\n")) << run.err;
            EXPECT_TRUE(run.err.ends_with("\nSIGINT: Interrupted by Ctrl-C.\n")) << run.err;
            break;
        case SIGTERM:
            EXPECT_EQ(run.err, "SIGTERM: Terminated.\n");
            break;
        default:
            EXPECT_EQ(run.err, "") << "no handler runs for " << sigabbrev_np(c.signal);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         testing::Values(Case{SIGINT, Moment::Compiling}, Case{SIGINT, Moment::CCompiling},
                                         Case{SIGINT, Moment::Battling}, Case{SIGTERM, Moment::Compiling},
                                         Case{SIGTERM, Moment::CCompiling}, Case{SIGTERM, Moment::Battling},
                                         Case{SIGKILL, Moment::Compiling}, Case{SIGKILL, Moment::CCompiling},
                                         Case{SIGKILL, Moment::Battling}),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

}  // namespace
