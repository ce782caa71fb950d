// The whole battle path, on its good and its failing ways, must leave the
// test process as it found it: no descriptor more, no child other than the
// one battle server; and once the process has exited normally, nothing of
// the run may still be running.
#include <battle_test/errors.hpp>
#include <battle_test/server_manager.hpp>
#include <battle_test/test_framework.hpp>
#include <test_support/battle_fixture.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace battle_test {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Processes whose parent is this process, zombies included.
std::vector<pid_t> children() {
    return processesWhere([](const fs::path& proc) {
        const std::string stat = readFile(proc.string() + "/stat");
        const auto close = stat.rfind(')');
        char state = 0;
        long ppid = 0;
        return close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
               ppid == ::getpid();
    });
}

struct Scenario {
    const char* what;
    std::map<std::string, std::string> fakes;  // FAKE_* settings for this run
    std::int64_t limitMs;
    const char* errorKind;  // nullptr: the battle must succeed
};

TEST(ResourceLeaks, BattlePathLeavesNoDescriptorOrChildAndNothingRunsAfterExit) {
    TempDir dir;
    writeFile(dir / "server.jar", "not really a jar");
    writeFile(dir / "output.txt", std::string(kBattleFixture));
    writeFile(dir / "bots/Vireo_garage/src/Vireo.nim", "echo 1\n");
    writeFile(dir / "bots/SittingDuck/src/SittingDuck.nim", "echo 1\n");

    inFreshProcess([&] {
        ScopedEnv env;
        env.putFakesFirstOnPath();
        env.set("TR_SERVER_JAR", dir / "server.jar");
        env.set("FAKE_STATE_DIR", dir.path());
        env.set("FAKE_SERVER_MODE", "ready");
        env.set("FAKE_RUNNER_OUTPUT", dir / "output.txt");
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);

        // The server and what the server manager holds for it belong to the
        // baseline: they live until the process exits.
        ensureServer();
        const std::vector<pid_t> servers = readPids(dir / "server.pid");
        ASSERT_EQ(servers.size(), 1u);
        const auto baseline = openDescriptors();
        ASSERT_EQ(children(), servers);

        const std::vector<Scenario> scenarios = {
            {"a battle that succeeds", {{"FAKE_RUNNER_MODE", "print"}}, 10000, nullptr},
            {"a runner that exits with 2",
             {{"FAKE_RUNNER_MODE", "print"}, {"FAKE_RUNNER_EXIT", "2"}},
             10000,
             "IOError"},
            {"a runner killed by a signal", {{"FAKE_RUNNER_MODE", "killed"}}, 10000, "IOError"},
            {"a runner that overruns its limit", {{"FAKE_RUNNER_MODE", "silent"}}, 300, "TimeoutError"},
            {"a runner that closed its output and overruns",
             {{"FAKE_RUNNER_MODE", "mute"}, {"FAKE_RUNNER_SLEEP", "5"}},
             300,
             "TimeoutError"},
            {"a compile that fails", {{"FAKE_NIM_MODE", "fail"}}, 10000, "OSError"},
            {"a compiler that floods its output",
             {{"FAKE_NIM_MODE", "flood"}, {"FAKE_NIM_BLOCKS", "2"}},
             10000,
             nullptr},
        };
        for (const Scenario& s : scenarios) {
            ScopedEnv settings;
            for (const char* name :
                 {"FAKE_RUNNER_MODE", "FAKE_RUNNER_EXIT", "FAKE_RUNNER_SLEEP", "FAKE_NIM_MODE", "FAKE_NIM_BLOCKS"}) {
                settings.unset(name);
            }
            for (const auto& [name, value] : s.fakes) settings.set(name, value);
            const char* raised = nullptr;
            try {
                (void)runBattle({"bots/Vireo_garage", "bots/SittingDuck"}, 1, s.limitMs);
            } catch (const CatchableError& e) {
                raised = e.kind();
            }
            EXPECT_STREQ(raised, s.errorKind) << s.what;
            EXPECT_EQ(openDescriptors(), baseline) << s.what;
            EXPECT_EQ(children(), servers) << s.what;
        }
    });

    // The copy has exited normally: its server was told to stop, and no
    // process that the run started is left.
    for (const char* pidFile : {"server.pid", "runner.pid"}) {
        for (const pid_t pid : readPids(dir / pidFile)) {
            EXPECT_TRUE(waitForProcessEnd(pid, 10s)) << pidFile << ": " << pid << " still runs";
        }
    }
    EXPECT_NE(readFile(dir / "server-term"), "");
}

}  // namespace
}  // namespace battle_test
